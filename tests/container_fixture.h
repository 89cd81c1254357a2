// The tests' own writers and readers of the image containers, written
// apart from the program's so that each checks the other: a disk image in
// memory turned into a SAD, an Extended or standard DSK, or gzip, and any
// of them read back into 1600 sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

using Bytes = std::vector<uint8_t>;

// One sector of a DSK track as the tests lay it down.
struct DskSector {
  uint8_t c, h, r, n;
  uint8_t status1 = 0, status2 = 0;
  Bytes data;  // its stored bytes (several copies for a weak sector)
};

struct DskTrack {
  bool formatted = true;  // false: no track block at all
  uint8_t size_code = 2, gap = 0x4E, filler = 0xE5;
  std::vector<DskSector> sectors;
};

// The Sam track of an image: sectors 1..10, 512 bytes each, in order.
DskTrack sam_track(const DiskImage& image, int head, int track);

// An Extended DSK of these tracks (index track x sides + side).
Bytes extended_dsk(int tracks, int sides, const std::vector<DskTrack>& list);
// A Sam disk in each container.
Bytes to_extended_dsk(const DiskImage& image);
Bytes to_standard_dsk(const DiskImage& image);
Bytes to_sad(const DiskImage& image);
// gzip of stored (uncompressed) deflate blocks.
Bytes gzip(const Bytes& bytes);

// Read back: the disk's 1600 sectors, zeros for any that is missing
// (*missing counts them). Throws std::runtime_error on what is not the
// container. from_container tells the container by its first bytes.
DiskImage from_sad(const Bytes& bytes, int* missing = nullptr);
DiskImage from_dsk(const Bytes& bytes, int* missing = nullptr);
Bytes gunzip(const Bytes& bytes);
DiskImage from_container(const Bytes& bytes, int* missing = nullptr);

Bytes bytes_of(const std::string& text);
