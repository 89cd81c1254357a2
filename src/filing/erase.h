#pragma once

#include "filing/run.h"

// Frees the first live entry of the argument's padded name.
void erase_file(Run& run, const char* argument);
