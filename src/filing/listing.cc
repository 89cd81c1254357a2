#include "filing/listing.h"

#include <cstdio>

#include "disk/layout.h"

namespace filing {

namespace {

// The column counter jumps by this much at the end-of-directory entry, which
// both ends the scan and, when it lands on exactly 8, tells that no row is
// left open.
constexpr int16_t kEndOfDirectory = 8;
constexpr int kNamesPerRow = 5;

// The used total and the free figure are 16-bit numbers: a damaged
// directory's counts wrap rather than grow.
int16_t wrap16(int value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

void print_label(const uint8_t* first_entry) {
  const uint8_t* disk_name = first_entry + kEntryDiskName;
  const char* label = "";
  char padded[kPaddedNameBytes];
  switch (rules::label_kind(first_entry)) {
    case rules::LabelKind::kMasterdos:
      label = "Masterdos";
      break;
    case rules::LabelKind::kSamdos:
      label = "Samdos";
      break;
    case rules::LabelKind::kName:
      label = pad_name(reinterpret_cast<const char*>(disk_name), padded);
      break;
  }
  std::printf("\033[36m%s\n\033[37m", label);
}

void print_name(const uint8_t* entry, int16_t& column) {
  char padded[kPaddedNameBytes];
  std::printf("%s", pad_name(reinterpret_cast<const char*>(entry + kEntryName), padded));
  ++column;
  if (column == kNamesPerRow) {
    std::printf("\n");
    column = 0;
  } else {
    std::printf("\t");
  }
}

}  // namespace

void list_directory(Run& run) {
  int16_t column = 0;
  int16_t used = 0;
  rules::Load load = rules::walk_directory(
      run.io, run.dir_track, [&](rules::Place place, uint8_t* entry) {
        if (place.number() == 0) print_label(entry);
        if (is_end_entry(entry)) {
          column = static_cast<int16_t>(column + kEndOfDirectory);
        } else if (is_live_entry(entry)) {
          used = wrap16(used + sector_count(entry));
          print_name(entry, column);
        }
        return rules::Step::kGoOn;
      });
  refuse_msdos_disk(load);
  // Exactly 8: the directory ended on a complete row (or before any name).
  // 9..12 ended part way through a row; 0..4 ran through all 80 entries.
  if (column != kEndOfDirectory) std::printf("\n");
  // An arithmetic shift: kilobytes, rounded down, negative when overfull.
  int16_t free_kilobytes = static_cast<int16_t>(wrap16(kDataSectorCount - used) >> 1);
  std::printf("\033[32m%d\033[37m sectors used. \033[36m%dk\033[37m free.\n",
              used, free_kilobytes);
}

}  // namespace filing
