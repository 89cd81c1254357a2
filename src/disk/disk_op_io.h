// zedcopy's way to the disk's rules: every sector through disk_op, which
// succeeds or ends the run.
#pragma once

#include <cstdint>

#include "disk/sector_io.h"
#include "pc/machine.h"

// Sector access through disk_op: up to four attempts with their messages,
// then the end of the run, so a call that returns has succeeded.
class DiskOpIo : public SectorIo {
 public:
  explicit DiskOpIo(pc::Machine& machine) : machine_(machine) {}
  bool read(int track_code, int sector, int count, uint8_t* buffer) override;
  bool write(int track_code, int sector, int count, uint8_t* buffer) override;

 private:
  pc::Machine& machine_;
};
