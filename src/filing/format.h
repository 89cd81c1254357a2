#pragma once

#include "filing/run.h"

namespace filing {

// Lays out all 160 track sides in the Sam geometry.
void format_disk(Run& run);

// At the end of a run, once a format has changed the diskette parameter
// table: puts the platform's table back and resets drive 0.
void restore_disk_params_at_exit(Run& run);

}  // namespace filing
