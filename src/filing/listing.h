#pragma once

#include "filing/run.h"

namespace filing {

// Prints the disk's label, its live files in rows of five, and the sectors
// used and kilobytes free.
void list_directory(Run& run);

}  // namespace filing
