// A file's data sectors: their allocation from the UsedMap, and the chain
// that links them, written and read.
//
// A chain is written in ascending map-index order through one sector buffer:
// each sector is held until the next set bit of the map is known, so that its
// link can name it, and is then written. The data is streamed from the host
// file one payload at a time; once the file has run out (its end or a read
// error) every further payload is zeros.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "disk/layout.h"
#include "disk/sector_io.h"

namespace rules {

// Sets in file_map the `wanted` lowest map indexes that are clear in
// used_map. Returns how many could not be found.
int16_t alloc_sectors(uint8_t* file_map, const uint8_t* used_map, int16_t wanted);

// The 9-byte FileHeader that opens a file's first sector, built from its
// entry's type, length and load fields.
void build_file_header(const uint8_t* entry, uint8_t* header);

// Writes the host file's data into the sectors of the entry's map as one
// chain, and sets the entry's first sector. False at the first sector that
// could not be written.
bool write_chain(SectorIo& io, uint8_t* entry, std::FILE* host_file);

// What a link names.
enum class Link {
  kEnd,        // sector number 0: the chain ends
  kData,       // a data sector: a map index
  kDirectory,  // a sector of directory tracks 0..3
  kOutside,    // no sector of this disk
};
Link classify_link(int track_code, int sector, int* map_index);

// How a chain is followed. As linked: every link as it stands, the first
// sector's link untested (a link the disk does not have fails its read), as
// read mode has always done. Checked: each link is tested before it is
// followed, and a link into the directory, out of the disk or back into the
// chain ends the walk.
enum class ChainWalk { kAsLinked, kChecked };

struct ChainRead {
  enum class End {
    kWhole,       // the whole length delivered, and the chain ended with it
    kEndedEarly,  // the chain ended with `remaining` bytes still to come
    kRunsOn,      // the length ran out, the link still names (track, sector)
    kSinkFailed,  // the sink refused bytes: nothing more was read
    kReadFailed,  // (track, sector) could not be read
    kOutside,     // checked: the link names no data sector of the disk
    kDirectory,   // checked: the link names a directory sector
    kLoop,        // checked: the link names a sector the chain has passed
  };
  End end = End::kWhole;
  uint32_t remaining = 0;
  int track_code = 0;
  int sector = 0;
};

// Takes the next bytes of a file's data; false to stop.
using DataSink = std::function<bool(const uint8_t* bytes, uint32_t count)>;

// Delivers the data of the entry's file from its chain, in order. In the
// checked walk a chain that goes on past its length is whole while it holds
// no more sectors than the entry counts (a file written with a KDSK header
// can end in one sector of zeros), and the first sector's link is tested too.
ChainRead read_chain(SectorIo& io, const uint8_t* entry, ChainWalk walk,
                     const DataSink& sink);

// Sets in `map` every data sector the chain of the entry's file reaches
// from its first sector, as far as its links are sound (to its end, a link
// out of the data tracks, a loop or a sector that cannot be read). A chain
// may reach sectors its map does not claim: they hold the file all the same.
void mark_chain(SectorIo& io, const uint8_t* entry, uint8_t* map);

// Delivers a file's bytes as its type's system lays them out (a SAM chain
// after its FileHeader, a ZX chain after its header copy where it has one, an area's sectors
// whole in map order), each link tested before it is followed. A file that
// MasterBASIC compressed ends where its chain ends, before its length.
ChainRead read_file_data(SectorIo& io, const uint8_t* entry, const DataSink& sink);

}  // namespace rules
