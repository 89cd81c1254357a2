#pragma once

#include <cstdint>

#include "filing/run.h"

namespace filing {

// Finds the first live file whose name begins with the argument and copies
// it to a DOS file named as the argument.
void read_mode_search(Run& run, const char* argument);

// Copies the file of one directory entry into a new DOS file.
void copy_to_dos(Run& run, const uint8_t* entry, const char* dos_name);

}  // namespace filing
