// Getting back what a damaged disk still holds: a file's bytes gathered
// from its chain as far as the chain is sound, then from its sector map,
// and the ranges each came from.
//
// A chain breaks where its link leaves the disk, names a directory sector,
// names a sector it has already passed, ends before the length, or names a
// sector that cannot be read. From there the sectors of the entry's map not
// yet read follow in the order the disk systems allocate them (ascending
// map index); bytes neither gives are zeros, and are said to be missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/layout.h"
#include "disk/sector_io.h"
#include "rules/chain.h"

namespace rules {

// The 512 bytes that stand in an image for a sector that could not be read
// off a floppy, so that the image tells it apart from data.
void fill_unreadable_mark(uint8_t* sector);
bool is_unreadable_mark(const uint8_t* sector);

enum class Source { kChain, kMap, kMissing };
const char* source_name(Source source);

// Bytes from .. to - 1 of the file.
struct ByteRange {
  uint32_t from;
  uint32_t to;
  Source source;
};

struct Salvage {
  std::string data;  // the file's bytes, as long as its entry says
  std::vector<ByteRange> ranges;
  std::vector<int> sectors;                           // the map indexes that gave bytes, in order
  int chain_sectors = 0;                              // how many of them the chain gave
  ChainRead::End chain_end = ChainRead::End::kWhole;  // why the chain stopped
  int break_track = 0;                                // the link where it stopped
  int break_sector = 0;
  bool has_header = false;                // a SAM file's first sector was read:
  uint8_t header[kFileHeaderBytes] = {};  // its FileHeader

  uint32_t bytes_from(Source source) const;
  // Every byte read as the file lays them out: its chain never broke (an
  // area has none) and no sector was missing.
  bool whole() const {
    return chain_end == ChainRead::End::kWhole && bytes_from(Source::kMissing) == 0;
  }
};

// The bytes of the entry's file as its type lays them out, from its chain
// and then its map. A MasterDOS subdirectory gives none.
Salvage salvage_file(SectorIo& io, const uint8_t* entry);

// "its chain links outside the disk, to track 192, sector 3": why the
// chain stopped, empty when it did not break.
std::string chain_break_words(const Salvage& salvage);

}  // namespace rules
