// What holds the disk in drive 0, under the emulated disk service: the
// service has checked a request against the Sam geometry and the drive's
// state before it reaches here. Each call answers a disk status.
#pragma once

#include <cstdint>

namespace storage {

// The layout a format request lays down, from its address fields and the
// diskette parameter table in force.
struct TrackLayout {
  const uint8_t* address_fields;  // 4 bytes a sector: C, H, R, N
  int count;                      // sectors
  int size_code;
  uint8_t gap;
  uint8_t fill;
};

class Storage {
 public:
  virtual ~Storage() = default;
  // Moves count sectors of one track side, from sector on, into buffer.
  virtual int read(int head, int track, int sector, int count, uint8_t* buffer) = 0;
  // Moves count sectors from buffer onto the disk; a write to a directory
  // track reaches it only after every earlier write, by the next commit.
  virtual int write(int head, int track, int sector, int count,
                    const uint8_t* buffer) = 0;
  // Lays one track side down anew.
  virtual int format_track(int head, int track, const TrackLayout& layout) = 0;
  // Makes everything written durable, in order; false when it could not be
  // (what was made durable before still stands).
  virtual bool commit() = 0;
  // Side 0 tracks 0 .. tracks - 1 hold the directory (four, unless the disk
  // says it has more): their writes are ordered as directory writes.
  virtual void set_directory_tracks(int tracks) { (void)tracks; }
  // True when path names the host file or device that holds this disk.
  virtual bool holds_file(const char* path) const = 0;
};

}  // namespace storage
