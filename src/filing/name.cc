#include "filing/name.h"

void name_disk(const char*, uint8_t*) {}
