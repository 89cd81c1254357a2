// The two orders a raw image holds its sectors in. The usual one takes the
// tracks in turn, both sides of each: (head, track, sector) at
// ((track x 2 + head) x 10 + sector - 1) x 512. A DISCiPLE / +D image holds
// side 0's 80 tracks, then side 1's: ((head x 80 + track) x 10 + sector - 1)
// x 512. Either way the ten sectors of a track side lie together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace storage {

enum class SectorOrder { kTracksInTurn, kSideMajor };

uint64_t order_offset(SectorOrder order, int head, int track, int sector);

// The bytes from the start of an image that tell its order.
constexpr size_t kOrderEvidenceBytes = (4 * 2 * 10 + 1) * 512;

// Told by content from the image's first bytes (as many as it has, up to
// kOrderEvidenceBytes) and its size: the first file's first sector, track 4
// sector 1, read in side-major order opens with the file's header as entry
// 0 holds it, or ends with a link to track 4 sector 2, while in the usual
// order it does not. Anything else is the usual order.
SectorOrder recognise_order(const uint8_t* start, size_t length, uint64_t size);

const char* order_name(SectorOrder order);

}  // namespace storage
