/*
 * Zeroes the type byte in memory, then rewrites the whole track from dir_track.
 */
#include "rules/erase.h"

namespace rules {

bool erase_entry(SectorIo& io, uint8_t* dir_track, Place place) {
  dir_track[place.index * kEntryBytes + kEntryType] = 0;
  return io.write(place.track_code, 1, kSectorsPerTrack, dir_track);
}

}  // namespace rules
