#pragma once

#include <cstdint>
#include <cstdio>

// Sets in file_map the `wanted` lowest map indexes that are clear in
// used_map. Returns how many could not be found.
int16_t alloc_sectors(uint8_t* file_map, const uint8_t* used_map,
                      int16_t wanted);

// Writes the DOS file's data into the sectors of the entry's map as one
// chain, and sets the entry's first sector.
void write_chain(uint8_t* entry, std::FILE* dos_file);

// The 9-byte FileHeader that opens a file's first sector, built from its
// entry's type, length and load fields.
void build_file_header(const uint8_t* entry, uint8_t* header);
