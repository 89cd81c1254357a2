#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace rules {

// What a program does at each step of a format: how it reports, how it
// retries a track side, whether it stops.
class FormatSteps {
 public:
  virtual ~FormatSteps() = default;
  // Setting the media type for format was refused; false stops the format.
  virtual bool media_type_refused(int status) = 0;
  // Setting the disk type was refused; the format goes on.
  virtual void disk_type_refused(int status) = 0;
  // Before each track side: false stops the format (a stop was asked for).
  virtual bool may_go_on() = 0;
  // Formats one track side (function 05h, the ten address fields as the
  // buffer); false stops the format.
  virtual bool format_track(int track_code, uint8_t* address_fields) = 0;
  // After each track side formatted.
  virtual void formatted(int track, int head) = 0;
};

// Vector 1Eh while a format runs: the private table it points at, and the
// one it pointed at before. It must outlive the format, until the table is
// put back.
struct FormatTable {
  const uint8_t* old_disk_params = nullptr;  // none: no format has begun
  uint8_t disk_params[pc::kDiskParamsBytes] = {};
};

// Lays out all 160 track sides in the Sam geometry, with vector 1Eh on the
// private table meanwhile. True once all are formatted (the table is then
// put back); false when a step stopped it, and the table is still to be put
// back.
bool format_disk(pc::Machine& machine, FormatTable& table, FormatSteps& steps);

// Puts the diskette parameter table of the platform back (when a format
// changed it) and resets drive 0.
void restore_disk_params(pc::Machine& machine, const FormatTable& table);

}  // namespace rules
