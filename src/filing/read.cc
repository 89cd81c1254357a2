#include "filing/read.h"

int16_t kdsk_flag = 0;

void read_mode_search(const char*, uint8_t*) {}

void copy_to_dos(const uint8_t*, const char*) {}
