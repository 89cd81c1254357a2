// Putting a host file on the disk: the choice of the entry, the UsedMap, the
// entry's bytes (a plain file, or from a KdskHeader), the allocation and the
// chain, and the directory track written last.
//
// One walk of the directory both chooses the entry and builds the UsedMap,
// the sectors of every other live file. The last live entry of the name is
// replaced, else the first entry whose type is 0. Where several live entries
// bear the name, the earlier ones keep their sectors: the map of the entry
// chosen so far is held aside and goes into the UsedMap as soon as a later
// entry of the name takes its place. While the disk has room for both, the
// new copy goes into sectors the old copy does not hold, so that the old
// copy stays whole until its entry is rewritten; only without that room are
// its sectors reused.
//
// Nothing reaches the disk before the chain is written, and the directory
// track that holds the new entry is written once, after the chain.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "rules/directory.h"
#include "rules/host_file.h"
#include "disk/sector_io.h"

namespace rules {

// True when the file opens with a KdskHeader that is taken: it is whole and
// gives a type (a type of 0 would make the entry free, or end the directory
// and hide what follows). Reads from the file's current position.
bool has_kdsk_header(std::FILE* file, uint64_t size);

// The ten name bytes a file's KdskHeader gives; false when it has none.
bool kdsk_header_name(const HostFile& host, char* name);

// Whose name the entry gets when the file carries a KdskHeader.
enum class HeaderName {
  kTaken,     // the header's
  kReplaced,  // the padded name passed in
};

// Whether a live file of the name may be replaced.
enum class Replace { kAllowed, kRefused };

// What a file put into the first entry of track 0 does to the disk's name,
// which shares bytes 210..219 of that entry with the entry's own fields:
// clears it (byte 210 is 0, 211..219 the FileHeader copy), or keeps a name
// the disk has (byte 210 not 0) in place of those fields.
enum class Label { kCleared, kKept };

// What a file written into entry 0 keeps of the bytes the disk's family
// keeps there. MasterDOS: its label (210..219), serial (252..253) and count
// of added directory tracks (255), only where it has added tracks or
// always; BDOS: its label and mark (210..219, 232..235, 250..255) either way.
enum class DiskBytes { kWhereAddedTracks, kAlways };

// The sectors that are another file's: those its map claims, or those and
// every sector its chain reaches, which a map may miss.
enum class Claimed { kMaps, kMapsAndChains };

// How the length of a file with a KdskHeader is stored: as the header's
// bytes give it, or in the form the Sam's own DOS writes.
enum class Lengths { kAsHeader, kSamForm };

// The entry's byte 254: the number of the MasterDOS subdirectory a file
// lives in; 0 for none, as MasterDOS saves a file outside every one.
constexpr int kEntrySubdirectory = 254;
constexpr int kNoSubdirectory = -1;

struct PutWay {
  HeaderName header_name = HeaderName::kTaken;
  Replace replace = Replace::kAllowed;
  Label label = Label::kCleared;
  Reach reach = Reach::kFourTracks;
  Lengths lengths = Lengths::kAsHeader;
  DiskBytes disk_bytes = DiskBytes::kWhereAddedTracks;
  Claimed claimed = Claimed::kMaps;
  // With Reach::kWhole: the number of the subdirectory the file goes into
  // (1..254), whose files of the name it may replace.
  int subdirectory = kNoSubdirectory;
  // When given, the sectors files replaced earlier in the run held: given
  // to this file only when nothing else has room, so that they stay where
  // the disk's directory as last made durable names them. A replaced old
  // copy's sectors are added.
  uint8_t* freed_in_run = nullptr;
};

enum class Put {
  kWritten,
  kExists,      // a live file of the name, and Replace::kRefused: nothing written
  kNoEntry,     // every entry is live, none of the name, no end entry
  kNoRoom,      // too few free sectors: nothing written
  kReadFailed,  // the host file could not be read: the directory as it was
  kDiskFailed,  // a sector could not be read or written
  kMsdos,
};

struct PutResult {
  Put put = Put::kWritten;
  Place place;             // the entry filled
  bool replaced = false;   // it held a live file of the name
  int sectors_needed = 0;
  int sectors_free = 0;    // for the new copy, the old copy's included
};

// True when a file put on the whole directory may replace the entry: a file
// that lives in the subdirectory numbered `subdirectory` (kNoSubdirectory:
// outside every one), and no subdirectory itself.
bool lives_in(const uint8_t* entry, int subdirectory);
bool is_top_level_file(const uint8_t* entry);

// Puts the file on the disk under the padded name, replacing the last live
// file of that name where that is allowed. on_overwrite runs for each live
// entry of the name as the walk meets it. The walk covers `way.reach` of the
// directory (the whole directory: only a file of `way.subdirectory` is
// replaced, and the new entry is given that subdirectory); the
// sectors of a MasterDOS directory's added tracks are never given to the
// file, nor those of the files its added entries list.
PutResult put_file(SectorIo& io, uint8_t* dir_track, const char* padded,
                   const HostFile& host, const PutWay& way,
                   const std::function<void()>& on_overwrite);

// Stores a length as the Sam's DOS does: bits 14 and up in the page byte
// (239), bits 0..13 alone in bytes 240..241. The DOS reads the length back
// as pages x 16384 + (bytes 240..241 AND 7FFFh), so a bit 14 left in the
// low bytes would count twice and the file would not load.
void set_sam_length(uint8_t* entry, uint64_t length);

// Sectors a file of `size` bytes takes: ceil((size + 9) / 510).
uint64_t sectors_for_size(uint64_t size);

}  // namespace rules
