/*
 * Both calls hand their arguments on in disk_op's order and return true, since a failed transfer
 * never comes back here.
 */
#include "disk/disk_op_io.h"

#include "disk/disk_op.h"

bool DiskOpIo::read(int track_code, int sector, int count, uint8_t* buffer) {
  disk_op(machine_, pc::kFunctionRead, buffer, kRetries, track_code, sector, count);
  return true;
}

bool DiskOpIo::write(int track_code, int sector, int count, uint8_t* buffer) {
  disk_op(machine_, pc::kFunctionWrite, buffer, kRetries, track_code, sector, count);
  return true;
}
