// The directory as every operation walks it: tracks 0, 1, 2, 3 read whole in
// turn, entries 0..19 of each, up to and including the first
// end-of-directory entry, which ends the walk; entries behind it are never
// looked at and later tracks are not read. Track 0 is refused when its first
// sector carries the MS-DOS boot signature, before any entry is used.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/layout.h"
#include "disk/sector_io.h"

namespace rules {

enum class Load {
  kLoaded,
  kReadFailed,  // a directory sector could not be read
  kWriteFailed, // nor written
  kMsdos,       // the disk is an MS-DOS disk
};

// True when track 0 sector 1 carries the MS-DOS boot signature.
bool is_msdos_disk(const uint8_t* first_sector);

// Reads directory track 0..3 whole into dir_track.
Load load_dir_track(SectorIo& io, int track_code, uint8_t* dir_track);

// Where an entry lies: its directory track and its index 0..19 there.
struct Place {
  int track_code = -1;  // -1: none
  int index = 0;
  int number() const { return track_code * kEntriesPerTrack + index; }  // 0..79
};

enum class Step { kGoOn, kStop };
using EntryVisit = std::function<Step(Place place, uint8_t* entry)>;

// Visits the entries in directory order, each inside dir_track (which holds
// its track), until the visit says stop or the end-of-directory entry has
// been visited. kLoaded when every track it needed was read.
Load walk_directory(SectorIo& io, uint8_t* dir_track, const EntryVisit& visit);

// A name as its ten bytes hold it, trailing spaces removed.
std::string entry_name(const uint8_t* entry);

// The disk's label, from the first entry of track 0: byte 210 with bit 7
// cleared marks a Masterdos (2Ah) or Samdos (7Fh) disk; otherwise bytes
// 210..219 are its name.
enum class LabelKind { kName, kMasterdos, kSamdos };
LabelKind label_kind(const uint8_t* first_entry);

// The first live entry whose name is the padded name, all ten bytes.
struct Found {
  Load load = Load::kLoaded;
  Place place;           // track_code -1 when there is none
  bool end_met = false;  // none, and the walk met the end-of-directory entry
};
Found find_entry(SectorIo& io, uint8_t* dir_track, const char* padded);

}  // namespace rules

namespace rules {

struct DiskFile {
  Place place;
  uint8_t entry[kEntryBytes];
};

// The live files as the directory names them, up to its end.
struct Directory {
  Load load = Load::kLoaded;
  uint8_t first_entry[kEntryBytes] = {};  // entry 0 of track 0: the label
  std::vector<DiskFile> files;
  int sectors_counted = 0;  // their sector counts summed, as the listing sums them
  uint8_t used_map[kSectorMapBytes] = {};  // their maps merged
};
Directory read_directory(SectorIo& io);

// Sectors of a used map that are free.
int free_sector_count(const uint8_t* used_map);

}  // namespace rules
