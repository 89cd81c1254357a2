/*
 * Adapts disk_op to the rules' SectorIo and turns an MS-DOS disk into the end of the run. Track
 * loads and first-sector checks both end in the overload that takes a Load, which prints the
 * message and exits.
 */
#include "filing/directory.h"

#include <cstdio>

#include "disk/disk_op.h"
#include "pc/exit.h"

namespace {

class DiskOpIo : public rules::SectorIo {
 public:
  bool read(int track_code, int sector, int count, uint8_t* buffer) override {
    disk_op(pc::kFunctionRead, buffer, kRetries, track_code, sector, count);
    return true;
  }
  bool write(int track_code, int sector, int count, uint8_t* buffer) override {
    disk_op(pc::kFunctionWrite, buffer, kRetries, track_code, sector, count);
    return true;
  }
};

}  // namespace

rules::SectorIo& disk_op_io() {
  // Built on the first call and shared by later ones; it holds no state of its own.
  static DiskOpIo io;
  return io;
}

void load_dir_track(int track_code, uint8_t* dir_track) {
  refuse_msdos_disk(rules::load_dir_track(disk_op_io(), track_code, dir_track));
}

void refuse_msdos_disk(const uint8_t* first_sector) {
  if (rules::is_msdos_disk(first_sector)) refuse_msdos_disk(rules::Load::kMsdos);
}

void refuse_msdos_disk(rules::Load load) {
  if (load != rules::Load::kMsdos) return;
  std::printf("This is an MSDOS format disk\n");
  pc::end_program(1);
}
