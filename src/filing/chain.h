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
