#pragma once

#include <cstdint>
#include <cstdio>

#include "rules/chain.h"

using rules::alloc_sectors;
using rules::build_file_header;

// Writes the DOS file's data into the sectors of the entry's map as one
// chain through disk_op, and sets the entry's first sector.
void write_chain(uint8_t* entry, std::FILE* dos_file);
