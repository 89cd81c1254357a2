// The KdskHeader: 40 bytes a DOS file may open with, carrying what its
// directory entry says of the file beyond its sectors, so that copying the
// file back onto a disk restores its type, name and load information.
#pragma once

#include <cstdint>
#include <cstdio>

#include "disk/layout.h"

// The 40-byte header a DOS file may open with: "KDSK", entry bytes 0..10,
// 221..231 and 236..249.
constexpr int kKdskHeaderBytes = 40;
constexpr char kKdskMagic[] = "KDSK";
constexpr int kKdskMagicBytes = 4;
constexpr int kKdskType = 4;     // entry bytes 0..10: type, then name
constexpr int kKdskMiddle = 15;  // entry bytes 221..231
constexpr int kKdskTail = 26;    // entry bytes 236..249

// Fills entry bytes 0..10, 221..231 and 236..249 from the file's next 36
// bytes; a file that ends early leaves the rest as it was. True when all 36
// were there.
bool read_kdsk_header(std::FILE* file, uint8_t* entry);
// The 40-byte header for the entry.
void build_kdsk_header(const uint8_t* entry, uint8_t* header);
// Writes the 40-byte header for the entry; false when the write failed.
bool write_kdsk_header(std::FILE* file, const uint8_t* entry);
