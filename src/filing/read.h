#pragma once

#include <cstdint>

// The header switch: 1 once /h has been met, and then every copy to a DOS
// file opens with a KdskHeader.
extern int16_t kdsk_flag;

// Finds the first live file whose name begins with the argument and copies
// it to a DOS file named as the argument.
void read_mode_search(const char* argument, uint8_t* dir_track);

// Copies the file of one directory entry into a new DOS file.
void copy_to_dos(const uint8_t* entry, const char* dos_name);
