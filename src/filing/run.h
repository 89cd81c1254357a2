// One run of zedcopy: the PC it runs on and what its arguments share, from
// the first to the last and on into the shutdown.
#pragma once

#include <cstdint>

#include "disk/disk_op_io.h"
#include "disk/layout.h"
#include "pc/machine.h"
#include "rules/directory.h"
#include "rules/format.h"

namespace filing {

// Whether a copy to a DOS file opens with a KdskHeader: from /h on it does.
enum class HeaderMode { kPlain, kKdsk };

// The run's way to the disk: disk_op's, saying once on standard error when
// the directory holds more entries than the 80 zedcopy lists (a MasterDOS
// directory with added tracks, which only zeddisk shows).
class RunIo : public SectorIo {
 public:
  explicit RunIo(pc::Machine& machine) : disk_(machine) {}
  bool read(int track_code, int sector, int count, uint8_t* buffer) override;
  bool write(int track_code, int sector, int count, uint8_t* buffer) override;

 private:
  DiskOpIo disk_;
  bool noted_ = false;
};

struct Run {
  explicit Run(pc::Machine& pc) : machine(pc), io(pc) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pc::Machine& machine;
  RunIo io;
  // The one directory-track buffer of the run.
  uint8_t dir_track[kDirTrackBytes] = {};
  HeaderMode header_mode = HeaderMode::kPlain;
  // The sectors of the files the run replaced (rules::PutWay).
  uint8_t freed_in_run[kSectorMapBytes] = {};
  // Vector 1Eh's private table once /f has begun; put back at the end.
  rules::FormatTable format_table;
  // Set once a write to standard output has failed and been reported.
  bool output_failed = false;
};

// Ends the program when a walk of the directory found an MS-DOS disk.
void refuse_msdos_disk(rules::Load load);

}  // namespace filing
