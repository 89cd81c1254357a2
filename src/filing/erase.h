#pragma once

#include "filing/run.h"

namespace filing {

// Frees the first live entry of the argument's padded name.
void erase_file(Run& run, const char* argument);

}  // namespace filing
