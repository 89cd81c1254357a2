// zedcopy's way to the disk's rules: every sector through disk_op, which
// succeeds or ends the run, and an MS-DOS disk refused with its message.
#pragma once

#include <cstdint>

#include "rules/directory.h"
#include "rules/sector_io.h"

// Sector access through disk_op: up to four attempts with their messages,
// then the end of the run, so a call that returns has succeeded.
rules::SectorIo& disk_op_io();

// Reads directory track 0..3 whole; ends the program on an MS-DOS disk.
void load_dir_track(int track_code, uint8_t* dir_track);

// Ends the program when track 0 sector 1 carries the MS-DOS boot signature.
void refuse_msdos_disk(const uint8_t* first_sector);
// The same for what a walk of the directory found.
void refuse_msdos_disk(rules::Load load);
