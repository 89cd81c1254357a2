#include "filing/chain.h"

int16_t alloc_sectors(uint8_t*, const uint8_t*, int16_t wanted) { return wanted; }

void write_chain(uint8_t*, std::FILE*) {}
