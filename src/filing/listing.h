#pragma once

#include <cstdint>

// Prints the disk's label, its live files in rows of five, and the sectors
// used and kilobytes free.
void list_directory(uint8_t* dir_track);
