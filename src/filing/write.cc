#include "filing/write.h"

void copy_to_disk(const char*, uint8_t*) {}
