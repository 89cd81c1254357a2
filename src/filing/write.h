#pragma once

#include "filing/run.h"

namespace filing {

// Copies the DOS file named by the argument onto the disk, replacing a file
// of the same (padded) name.
void copy_to_disk(Run& run, const char* argument);

}  // namespace filing
