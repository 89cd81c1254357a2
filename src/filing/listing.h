#pragma once

#include "filing/run.h"

// Prints the disk's label, its live files in rows of five, and the sectors
// used and kilobytes free.
void list_directory(Run& run);
