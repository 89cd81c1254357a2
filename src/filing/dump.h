#pragma once

#include <cstdint>

#include "filing/run.h"

namespace filing {

// The switch /o's conversion of its arguments: decimal text as a 64-bit
// strtol reads it, of which only the low 16 bits count, as a signed number.
int16_t dump_argument(const char* text);

// Reads one sector and prints it as a coloured hex and character dump. Ends
// without a newline.
void dump_sector(Run& run, int16_t track_code, int16_t sector);

}  // namespace filing
