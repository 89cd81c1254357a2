// Erased entries: what is left of each file that was erased (its entry
// freed by clearing its type, its name, map and data left as they were),
// and putting one back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/sector_io.h"
#include "rules/directory.h"
#include "rules/salvage.h"

namespace rules {

enum class ErasedState {
  kWhole,   // its sectors free, its chain agrees with its map and header
  kPartly,  // a later file took some of its sectors, or its chain breaks
  kGone,    // its first sector taken, or no type can be told from it
};
const char* erased_state_name(ErasedState state);

struct ErasedFile {
  Place place;
  // The entry with its type put back (0 when none could be told).
  uint8_t entry[kEntryBytes] = {};
  ErasedState state = ErasedState::kGone;
  std::string why;            // what took it, for a file not whole
  std::vector<int> taken;     // its map's sectors a live file claims
  std::vector<int> taken_by;  // the live file (index into the directory) of each
  std::vector<int> kept;      // the chain's sectors before the first one lost, in order
  uint32_t kept_bytes = 0;    // the bytes those hold
};

// The type a file had, told from the FileHeader in its first sector: a SAM
// type the entry's header copy repeats, or a ZX file's tape type. 0 when
// none can be told.
int told_type(const uint8_t* entry, const uint8_t* first_sector);

// Every erased entry of the directory (one whose type is 0 before the end),
// judged against the directory's live files.
std::vector<ErasedFile> erased_files(SectorIo& io, const Directory& directory);

// Puts an erased file back at its place: whole, or (shorter) as far as its
// kept sectors go, its last kept sector's link ended and its lengths
// lowered. False (and *failure set) when a sector could not be written.
bool restore_erased(SectorIo& io, const ErasedFile& file, bool shorter, std::string* failure);

}  // namespace rules
