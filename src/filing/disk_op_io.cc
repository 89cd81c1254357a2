#include "filing/disk_op_io.h"

#include <cstdio>

#include "disk/disk_op.h"
#include "pc/exit.h"

bool DiskOpIo::read(int track_code, int sector, int count, uint8_t* buffer) {
  disk_op(machine_, pc::kFunctionRead, buffer, kRetries, track_code, sector, count);
  return true;
}

bool DiskOpIo::write(int track_code, int sector, int count, uint8_t* buffer) {
  disk_op(machine_, pc::kFunctionWrite, buffer, kRetries, track_code, sector, count);
  return true;
}

void refuse_msdos_disk(rules::Load load) {
  if (load != rules::Load::kMsdos) return;
  std::printf("This is an MSDOS format disk\n");
  pc::end_program(1);
}
