#include "filing/erase.h"

void erase_file(const char*, uint8_t*) {}
