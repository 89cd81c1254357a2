// The two orders a raw image holds its sectors in. The usual one takes the
// tracks in turn, both sides of each: (head, track, sector) at
// ((track x 2 + head) x 10 + sector - 1) x 512. A DISCiPLE / +D image holds
// side 0's 80 tracks, then side 1's: ((head x 80 + track) x 10 + sector - 1)
// x 512. Either way the ten sectors of a track side lie together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/geometry.h"

namespace storage {

enum class SectorOrder { kTracksInTurn, kSideMajor };

uint64_t order_offset(SectorOrder order, int head, int track, int sector);

// The bytes from the start of an image that tell its order: the whole disk.
constexpr size_t kOrderEvidenceBytes = pc::kDiskBytes;

// Told by content from the whole disk (the image's first kOrderEvidenceBytes,
// as many as it has) and its size. Each order's directory, read in that
// order, is weighed against the files it names: an entry, live or erased
// (an erase keeps its first sector and header copy, so the order outlives
// an rm), is evidence for the order whose first sector either opens with
// the entry's header copy (bytes 211..219, not all zero, of the entry's own
// type where the entry names one) or begins a chain that stays in the
// entry's map. Side-major only when its evidence clearly outweighs the usual
// order's; anything less is the usual order, since reading a disk in the
// wrong order makes every file garbage.
SectorOrder recognise_order(const uint8_t* start, size_t length, uint64_t size);

const char* order_name(SectorOrder order);

}  // namespace storage
