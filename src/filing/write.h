#pragma once

#include <cstdint>

#include "rules/write.h"

// Copies the DOS file named by the argument onto the disk, replacing a file
// of the same (padded) name.
void copy_to_disk(const char* argument, uint8_t* dir_track);

// Opens a host file to be copied onto the disk: only a regular file, and a
// FIFO that nobody writes cannot hang the run. Its size comes from the open
// file.
bool open_dos_file(const char* name, rules::HostFile* dos);
