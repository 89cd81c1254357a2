#include "pc/storage/sector_order.h"

#include <algorithm>
#include <cstring>

#include "pc/geometry.h"

namespace storage {

namespace {

using pc::kFirstDataTrack;

// The few directory-entry bytes the order is told by; the entry's full
// layout belongs to the disk rules above this layer.
constexpr int kEntryBytes = 256;
constexpr int kDirectoryEntries = pc::kDirectoryTracks * pc::kSectorsPerTrack * 2;
constexpr int kEntryType = 0;          // bits 0..4 the type, 0 once erased
constexpr int kEntrySectorCount = 11;  // 2 bytes, high byte first
constexpr int kEntryFirstTrack = 13;
constexpr int kEntryFirstSector = 14;
constexpr int kEntrySectorMap = 15;   // a bit for each data sector
constexpr int kEntryHeaderCopy = 211;  // the 9 bytes the file's first sector opens with
constexpr int kFileHeaderBytes = 9;
constexpr int kTypeBits = 0x1F;
constexpr int kFirstSamType = 16;  // SAM files 16..23 open with a header
constexpr int kLastSamType = 23;   // whose first byte is their type
constexpr int kLinkTrack = 510;
constexpr int kLinkSector = 511;
// A chain followed this far in the wrong order has left its map.
constexpr int kLinksFollowed = 8;
constexpr int kNoSector = -1;

// The map index of a data sector (side 0 tracks 4..79, then side 1), or
// kNoSector for anything else.
int map_index(int track_code, int sector) {
  int head = pc::head_of(track_code);
  int track = pc::track_of(track_code);
  if (track_code > pc::kSide1 + pc::kTracks - 1 || track >= pc::kTracks || sector < 1 ||
      sector > pc::kSectorsPerTrack || (head == 0 && track < kFirstDataTrack)) {
    return kNoSector;
  }
  int track_side = head == 0 ? track - kFirstDataTrack : pc::kTracks - kFirstDataTrack + track;
  return track_side * pc::kSectorsPerTrack + sector - 1;
}

// What an order reads: the disk and where its sectors lie.
struct OrderedDisk {
  const uint8_t* bytes;
  SectorOrder order;

  const uint8_t* sector(int track_code, int sector) const {
    return bytes + order_offset(order, pc::head_of(track_code), pc::track_of(track_code), sector);
  }
  const uint8_t* entry(int index) const {
    int sector_of_directory = index / 2;
    return sector(sector_of_directory / pc::kSectorsPerTrack,
                  sector_of_directory % pc::kSectorsPerTrack + 1) +
           index % 2 * kEntryBytes;
  }
};

bool in_map(const uint8_t* entry, int index) {
  return (entry[kEntrySectorMap + index / 8] >> (index % 8)) & 1;
}

bool opens_with_header(const uint8_t* first, const uint8_t* entry) {
  const uint8_t* copy = entry + kEntryHeaderCopy;
  bool zeros = std::all_of(copy, copy + kFileHeaderBytes, [](uint8_t b) { return b == 0; });
  if (zeros || std::memcmp(first, copy, kFileHeaderBytes) != 0) return false;
  int type = entry[kEntryType] & kTypeBits;
  bool sam = type >= kFirstSamType && type <= kLastSamType;
  return !sam || (first[0] & kTypeBits) == type;
}

// The chain from the first sector takes each link it can (up to
// kLinksFollowed) to a sector of the entry's map it has not been to.
bool chain_keeps_to_map(const OrderedDisk& disk, const uint8_t* first, int first_index,
                        const uint8_t* entry) {
  int count = entry[kEntrySectorCount] * 256 + entry[kEntrySectorCount + 1];
  int links = std::min(count - 1, kLinksFollowed);
  if (links < 1 || !in_map(entry, first_index)) return false;
  int visited[kLinksFollowed + 1] = {first_index};
  const uint8_t* sector = first;
  for (int link = 1; link <= links; ++link) {
    int next = map_index(sector[kLinkTrack], sector[kLinkSector]);
    if (next == kNoSector || !in_map(entry, next) ||
        std::find(visited, visited + link, next) != visited + link) {
      return false;
    }
    visited[link] = next;
    sector = disk.sector(sector[kLinkTrack], sector[kLinkSector]);
  }
  return true;
}

bool is_evidence(const OrderedDisk& disk, const uint8_t* entry) {
  int first_index = map_index(entry[kEntryFirstTrack], entry[kEntryFirstSector]);
  if (first_index == kNoSector) return false;
  const uint8_t* first = disk.sector(entry[kEntryFirstTrack], entry[kEntryFirstSector]);
  return opens_with_header(first, entry) || chain_keeps_to_map(disk, first, first_index, entry);
}

int evidence_for(const uint8_t* bytes, SectorOrder order) {
  OrderedDisk disk{bytes, order};
  int entries = 0;
  for (int index = 0; index < kDirectoryEntries; ++index) {
    if (is_evidence(disk, disk.entry(index))) ++entries;
  }
  return entries;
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
  if (size < static_cast<uint64_t>(pc::kDiskBytes) || length < kOrderEvidenceBytes) {
    return SectorOrder::kTracksInTurn;
  }
  int side_major = evidence_for(start, SectorOrder::kSideMajor);
  int in_turn = evidence_for(start, SectorOrder::kTracksInTurn);
  return side_major > 2 * in_turn ? SectorOrder::kSideMajor : SectorOrder::kTracksInTurn;
}

const char* order_name(SectorOrder order) {
  return order == SectorOrder::kSideMajor ? "side 0's tracks, then side 1's (DISCiPLE / +D)"
                                          : "tracks in turn";
}

}  // namespace storage
