#include "filing/listing.h"

void list_directory(uint8_t*) {}
