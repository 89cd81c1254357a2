#pragma once

#include <cstdint>

#include "rules/directory.h"
#include "disk/sector_io.h"

namespace rules {

// Frees the entry at `place` of the track dir_track holds by clearing its
// type, and writes that track back at once; its name, map and data stay.
bool erase_entry(SectorIo& io, uint8_t* dir_track, Place place);

}  // namespace rules
