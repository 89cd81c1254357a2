// zedcopy's way to the disk's rules: every sector through disk_op, which
// succeeds or ends the run, and an MS-DOS disk refused with its message.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "rules/directory.h"
#include "rules/sector_io.h"

// Sector access through disk_op: up to four attempts with their messages,
// then the end of the run, so a call that returns has succeeded.
class DiskOpIo : public rules::SectorIo {
 public:
  explicit DiskOpIo(pc::Machine& machine) : machine_(machine) {}
  bool read(int track_code, int sector, int count, uint8_t* buffer) override;
  bool write(int track_code, int sector, int count, uint8_t* buffer) override;

 private:
  void note_added_directory(const uint8_t* first_sector);
  pc::Machine& machine_;
  bool directory_noted_ = false;
};

// Ends the program when a walk of the directory found an MS-DOS disk.
void refuse_msdos_disk(rules::Load load);
