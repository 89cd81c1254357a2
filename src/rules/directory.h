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
#include "rules/place.h"

namespace rules {

enum class Load {
  kLoaded,
  kReadFailed,  // a directory sector could not be read
  kWriteFailed, // nor written
  kMsdos,       // the disk is an MS-DOS disk
  kZxFileFirst, // entry 0 holds a live +D / UniDOS file, whose ZX header
                // lies where the disk's name would go
};

// True when track 0 sector 1 carries the MS-DOS boot signature.
bool is_msdos_disk(const uint8_t* first_sector);

// Reads directory track 0..3 whole into dir_track.
Load load_dir_track(SectorIo& io, int track_code, uint8_t* dir_track);

enum class Step { kGoOn, kStop };
using EntryVisit = std::function<Step(Place place, uint8_t* entry)>;

// How much of the directory a walk covers: the 80 entries of tracks 0..3,
// which zedcopy keeps, or every entry the disk's family gives it.
enum class Reach { kFourTracks, kWhole };

// Visits the entries in directory order, each inside dir_track (which holds
// its track), until the visit says stop or the end-of-directory entry has
// been visited. kLoaded when every track it needed was read. The whole
// directory leaves out entries past 35 added tracks that do not look like
// entries.
Load walk_directory(SectorIo& io, uint8_t* dir_track, const EntryVisit& visit,
                    Reach reach = Reach::kFourTracks);

// Walks the directory as walk_directory does; then, when the walk ended on
// the end-of-directory entry, visits with `behind` the live entries that
// lie behind it. A disk's own DOS may still load such a file (a boot file
// behind an entry emptied since), so its sectors are not free. With
// kFourTracks only the rest of the track dir_track holds is looked at, so
// nothing more is read; with kWhole the whole directory the disk's family
// gives is read on to its last entry, where it can be read: what cannot be
// read behind the end is no fault of the directory the DOS reads, and
// leaves the walk's kLoaded as it is.
Load walk_directory_and_behind(SectorIo& io, uint8_t* dir_track, const EntryVisit& visit,
                               const EntryVisit& behind, Reach reach);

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
  bool behind_end = false;  // live, but behind the end-of-directory entry
  // The names of the MasterDOS subdirectories it lives in, outermost first,
  // then its own; and those names joined by "/": "GAMES/ELITE".
  std::vector<std::string> names;
  std::string path;
};

// The live files of the whole directory, up to its end, then those behind
// it (behind_end).
struct Directory {
  Load load = Load::kLoaded;
  uint8_t first_entry[kEntryBytes] = {};  // entry 0 of track 0: the label
  std::vector<DiskFile> files;
  int sectors_counted = 0;  // their sector counts summed, as the listing sums them
  uint8_t used_map[kSectorMapBytes] = {};  // their maps and the added directory merged
  int entry_count = 80;    // entries the whole directory holds
  int reserved_sectors = 0;  // data sectors the added directory takes
};
Directory read_directory(SectorIo& io);

// Sets each file's names and path: its own name under the MasterDOS
// subdirectories that hold it. A subdirectory number no DIR entry bears
// ends the path there; so does one met twice, a loop, which sets the file's
// place in *loops (when given).
void set_subdirectory_paths(std::vector<DiskFile>& files, std::vector<bool>* loops);

// Sectors of a used map that are free.
int free_sector_count(const uint8_t* used_map);

}  // namespace rules
