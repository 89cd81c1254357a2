#pragma once

#include <cstdint>

// Frees the first live entry of the argument's padded name.
void erase_file(const char* argument, uint8_t* dir_track);
