// How the disk's rules reach the disk: whole sectors of one track side,
// named by TrackCode. Each program passes its own: zedcopy's retries, prints
// and ends the run on a failure inside (disk_op_io.h); zeddisk's retries and
// reports.
#pragma once

#include <cstdint>

class SectorIo {
 public:
  virtual ~SectorIo() = default;
  // Reads `count` sectors of one track side, from `sector` on, into buffer;
  // false when they could not be read.
  virtual bool read(int track_code, int sector, int count, uint8_t* buffer) = 0;
  // Writes them from buffer; false when they could not be written.
  virtual bool write(int track_code, int sector, int count, uint8_t* buffer) = 0;
};
