#pragma once

#include <cstdint>

#include "rules/directory.h"
#include "rules/sector_io.h"

namespace rules {

// Writes the ten characters of `padded` into the disk name, bytes 210..219
// of the first directory entry. The name lives in the first directory
// sector alone, so only that sector is read (into the first 512 bytes of
// sector_buffer) and written back; a PC boot sector, which has other data
// where the name would go, is refused.
// A BDOS label has six characters more, in bytes 250..255: `tail` when
// it is given.
constexpr int kBdosLabelTail = 250;
constexpr int kBdosLabelTailBytes = 6;
Load name_disk(SectorIo& io, uint8_t* sector_buffer, const char* padded,
               const char* tail = nullptr);

}  // namespace rules
