#pragma once

#include "filing/run.h"

namespace filing {

// Writes the first ten characters of name, space-padded, into the disk name
// (bytes 210..219 of the first directory entry).
void name_disk(Run& run, const char* name);

}  // namespace filing
