// One run of zedcopy: the PC it runs on and what its arguments share, from
// the first to the last and on into the shutdown.
#pragma once

#include <cstdint>

#include "disk/layout.h"
#include "filing/disk_op_io.h"
#include "pc/machine.h"
#include "rules/format.h"

// Whether a copy to a DOS file opens with a KdskHeader: from /h on it does.
enum class HeaderMode { kPlain, kKdsk };

struct Run {
  explicit Run(pc::Machine& pc) : machine(pc), io(pc) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pc::Machine& machine;
  DiskOpIo io;
  // The one directory-track buffer of the run.
  uint8_t dir_track[kDirTrackBytes] = {};
  HeaderMode header_mode = HeaderMode::kPlain;
  // Vector 1Eh's private table once /f has begun; put back at the end.
  rules::FormatTable format_table;
  // Set once a write to standard output has failed and been reported.
  bool output_failed = false;
};
