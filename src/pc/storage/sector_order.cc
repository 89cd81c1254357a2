/*
 * Turns a sector's address into its byte offset in a raw image under either order, and picks the
 * order by probing where each would put the first file's first sector.
 */
#include "pc/storage/sector_order.h"

#include <cstring>

#include "pc/geometry.h"

namespace storage {

namespace {

using pc::kFirstDataTrack;

// The few directory-entry bytes the order is told by; the entry's full
// layout belongs to the disk rules above this layer.
constexpr int kEntryFirstTrack = 13;
constexpr int kEntryFirstSector = 14;
constexpr int kEntryHeaderCopy = 211;
constexpr int kFileHeaderBytes = 9;

bool opens_file(const uint8_t* sector, const uint8_t* entry) {
  // A zero first byte rules this test out: a blank entry's zeros would match any zero-filled
  // sector.
  bool header = entry[0] != 0 &&
                std::memcmp(sector, entry + kEntryHeaderCopy, kFileHeaderBytes) == 0;
  bool link = sector[510] == kFirstDataTrack && sector[511] == 2;
  return header || link;
}

}  // namespace

uint64_t order_offset(SectorOrder order, int head, int track, int sector) {
  if (order == SectorOrder::kTracksInTurn) {
    return static_cast<uint64_t>(pc::raw_image_offset(head, track, sector));
  }
  // Side 1, track 0, sector 1 gives track side 80, so byte 80 x 10 x 512 = 409600.
  uint64_t track_side = static_cast<uint64_t>(head) * pc::kTracks + track;
  return (track_side * pc::kSectorsPerTrack + sector - 1) * pc::kSectorBytes;
}

SectorOrder recognise_order(const uint8_t* start, size_t length, uint64_t size) {
  // The in-turn probe reads bytes 40960 to 41471, the very end of the evidence, so a shorter
  // buffer must stop here.
  if (size < static_cast<uint64_t>(pc::kDiskBytes) || length < kOrderEvidenceBytes) {
    return SectorOrder::kTracksInTurn;
  }
  const uint8_t* entry = start;
  if (entry[kEntryFirstTrack] != kFirstDataTrack || entry[kEntryFirstSector] != 1) {
    return SectorOrder::kTracksInTurn;
  }
  const uint8_t* side_major =
      start + order_offset(SectorOrder::kSideMajor, 0, kFirstDataTrack, 1);
  const uint8_t* in_turn = start + order_offset(SectorOrder::kTracksInTurn, 0, kFirstDataTrack, 1);
  // Side-major needs its own probe alone to match; when both or neither do, the usual order
  // stands.
  return opens_file(side_major, entry) && !opens_file(in_turn, entry) ? SectorOrder::kSideMajor
                                                                      : SectorOrder::kTracksInTurn;
}

const char* order_name(SectorOrder order) {
  return order == SectorOrder::kSideMajor ? "side 0's tracks, then side 1's (DISCiPLE / +D)"
                                          : "tracks in turn";
}

}  // namespace storage
