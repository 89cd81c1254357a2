#pragma once

#include <cstdint>

// Copies the DOS file named by the argument onto the disk, replacing a file
// of the same (padded) name.
void copy_to_disk(const char* argument, uint8_t* dir_track);
