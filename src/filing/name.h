#pragma once

#include <cstdint>

// Writes the first ten characters of name, space-padded, into the disk name
// (bytes 210..219 of the first directory entry).
void name_disk(const char* name, uint8_t* dir_track);
