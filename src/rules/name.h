#pragma once

#include <cstdint>
#include <string>

#include "rules/directory.h"
#include "rules/family.h"
#include "disk/sector_io.h"

namespace rules {

// Writes the ten characters of `padded` into the disk name, bytes 210..219
// of the first directory entry. The name lives in the first directory
// sector alone, so only that sector is read (into the first 512 bytes of
// sector_buffer) and written back; a PC boot sector, which has other data
// where the name would go, is refused, and so is a disk whose first entry
// holds a live +D / UniDOS file (types 1..15): bytes 210..219 are its ZX
// header and length.
// A BDOS label has six characters more, in bytes 250..255: `tail` when
// it is given.
Load name_disk(SectorIo& io, uint8_t* sector_buffer, const char* padded,
               const char* tail = nullptr);

// A disk name as every listing prints it, and as host files copied off the
// disk are named. The bytes that could not stand in a host file name or be
// read back, and those that are no UTF-8 character, are written %XX: a
// control byte, DEL, '/', '%' itself, a leading '.' or '-', a byte the host
// reserves, any byte of 80h or more outside a whole UTF-8 character. An
// empty name is %20 (a name of spaces alone).
std::string show_name(const std::string& bytes);

// The bytes a name typed or printed stands for: each %XX of two hex digits
// is that byte; everything else, a lone '%' included, stands for itself. So
// a name is named both by what a listing printed and by its plain bytes.
std::string parse_name(const std::string& text);

// The length of the whole UTF-8 character of two bytes or more at
// text[at]; 0 when none starts there.
size_t utf8_length(const std::string& text, size_t at);

// UTF-8 characters in the text, a byte that is no part of one counted as
// one: what a user counts in a name the disk holds in bytes.
size_t character_count(const std::string& text);

}  // namespace rules
