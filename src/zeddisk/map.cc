// map: the disk as a picture, one cell per sector. Each track is a column of
// ten cells, sector 1 at the top; the 80 tracks of side 0 stand above those
// of side 1, so the whole disk fits an 80-column terminal. A cell tells what
// holds the sector by a letter (and, on a terminal, a colour), so the
// picture reads in a plain log too.
#include <cstdio>
#include <vector>

#include "zeddisk/commands.h"
#include "zeddisk/many.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "rules/family.h"
#include "rules/name.h"
#include "rules/salvage.h"

namespace zeddisk {

namespace {

constexpr char kDirectory = '#';
constexpr char kFree = '.';
constexpr char kShared = '!';
constexpr char kUnreadable = 'x';
// One mark for each of the 80 entries a directory can hold.
constexpr char kFileMarks[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwyz0123456789@$%&*+=~^<>{}()?;:|";

constexpr int kColours = 6;  // ANSI background colours 41..46

bool use_colour() {
  const char* no_colour = std::getenv("NO_COLOR");
  return host::is_terminal(stdout) && (no_colour == nullptr || no_colour[0] == '\0');
}

int cell_index(int head, int track, int sector) {
  return (head * pc::kTracks + track) * pc::kSectorsPerTrack + sector - 1;
}

std::string paint(const MapCell& cell, bool colour) {
  if (!colour) return std::string(1, cell.mark);
  const char* style = "";
  char file_style[16];
  if (cell.file >= 0 && cell.mark != kShared) {
    std::snprintf(file_style, sizeof file_style, "\033[30;%dm", 41 + cell.file % kColours);
    style = file_style;
  } else if (cell.mark == kShared || cell.mark == kUnreadable) {
    style = "\033[1;37;41m";
  } else if (cell.mark == kDirectory) {
    style = "\033[7m";
  } else {
    style = "\033[2m";
  }
  return std::string(style) + cell.mark + "\033[0m";
}

// "80 files; 88 sectors of files, 1472 free, 40 directory, 0 claimed by
// two files, 0 missing or damaged": the drawing's cells counted.
void print_summary(const rules::Directory& directory, const DiskMap& map) {
  int files = 0, free = 0, in_directory = 0, shared = 0, unreadable = 0;
  for (const MapCell& cell : map.cells) {
    if (cell.mark == kFree) ++free;
    else if (cell.mark == kDirectory) ++in_directory;
    else if (cell.mark == kShared) ++shared;
    else if (cell.mark == kUnreadable) ++unreadable;
    else ++files;
  }
  out("%s; %d sectors of files, %d free, %d directory, %d claimed by two files, "
      "%d missing or damaged\n",
      counted(static_cast<long>(directory.files.size()), "file").c_str(), files, free,
      in_directory, shared, unreadable);
}

}  // namespace

char file_mark(size_t file) { return kFileMarks[file % (sizeof kFileMarks - 1)]; }

DiskMap disk_map(RequestIo& io, const rules::Directory& directory) {
  DiskMap map;
  std::vector<MapCell>& cells = map.cells;
  cells.assign(pc::kHeads * pc::kTracks * pc::kSectorsPerTrack, MapCell{});
  rules::DiskKind kind = rules::disk_kind(directory.first_entry);
  for (int track = 0; track < kind.directory_tracks; ++track) {
    for (int sector = 1; sector <= pc::kSectorsPerTrack; ++sector) {
      // Track 4 sector 1 stays a data sector before an added directory.
      if (track == kDirectoryTrackCount && sector == 1) continue;
      cells[cell_index(0, track, sector)].mark = kDirectory;
    }
  }
  for (size_t f = 0; f < directory.files.size(); ++f) {
    for (int i = 0; i < kDataSectorCount; ++i) {
      if (!map_bit(directory.files[f].entry + kEntrySectorMap, i)) continue;
      SectorAddress address = map_index_to_address(i);
      MapCell& cell = cells[cell_index(pc::head_of(address.track_code),
                                       pc::track_of(address.track_code), address.sector)];
      bool shared = cell.file >= 0 || cell.mark == kDirectory;
      cell.mark = shared ? kShared : file_mark(f);
      cell.file = static_cast<int>(f);
    }
  }
  uint8_t sector_buffer[pc::kSectorBytes];
  for (int head = 0; head < pc::kHeads; ++head) {
    for (int track = 0; track < pc::kTracks; ++track) {
      for (int sector = 1; sector <= pc::kSectorsPerTrack; ++sector) {
        // A sector a floppy's reading could not get holds the mark.
        if (io.read(head * kSide1 + track, sector, 1, sector_buffer) &&
            !rules::is_unreadable_mark(sector_buffer)) {
          continue;
        }
        cells[cell_index(head, track, sector)] = {kUnreadable, -1};
        map.damaged = true;
      }
    }
  }
  return map;
}

int run_map(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  DiskMap map = disk_map(image.io, directory);
  if (options.summary) {
    print_summary(directory, map);
    return map.damaged ? 1 : 0;
  }
  const std::vector<MapCell>& cells = map.cells;
  bool colour = use_colour();
  for (int head = 0; head < pc::kHeads; ++head) {
    out("side %d, tracks 0..79 left to right, sectors 1..10 down\n", head);
    for (int sector = 1; sector <= pc::kSectorsPerTrack; ++sector) {
      std::string line;
      for (int track = 0; track < pc::kTracks; ++track) {
        line += paint(cells[cell_index(head, track, sector)], colour);
      }
      out("%s\n", line.c_str());
    }
  }
  out("%c directory  %c free  %c claimed by two files  %c missing or damaged\n",
              kDirectory, kFree, kShared, kUnreadable);
  for (size_t f = 0; f < directory.files.size(); ++f) {
    MapCell cell{file_mark(f), static_cast<int>(f)};
    out("%s %s\n", paint(cell, colour).c_str(),
                shown_name(directory.files[f]).c_str());
  }
  return map.damaged ? 1 : 0;
}

}  // namespace zeddisk
