/*
 * Converts between the raw bytes of directory entries and sector maps and the addresses, counts
 * and text the rest of the program uses. The functions keep no state and work on buffers the
 * caller owns. Map indexes are taken as already in range, and the wording for one goes through the
 * same index-to-address step as a transfer would.
 */
#include "disk/layout.h"

#include <cstring>


namespace {

using pc::kFirstDataTrack;
constexpr int kLastTrack = kTracksPerSide - 1;

}  // namespace

SectorAddress map_index_to_address(int index) {
  // Index 759 gives track 79, sector 10; index 760 gives 80, which the next step moves to 128,
  // sector 1.
  int track = index / kSectorsPerTrack + kFirstDataTrack;
  // Past track 79 of side 0 the indexes go on at side 1, track 0 (code 128).
  if (track > kLastTrack) track += kSide1 - kTracksPerSide;
  return {track, index % kSectorsPerTrack + 1};
}

bool map_bit(const uint8_t* map, int index) {
  // Lowest bit first: index 13 is bit 5 of byte 1.
  return (map[index / 8] >> (index % 8)) & 1;
}

void set_map_bit(uint8_t* map, int index) {
  map[index / 8] = static_cast<uint8_t>(map[index / 8] | (1 << (index % 8)));
}

bool is_end_entry(const uint8_t* entry) { return entry[0] == 0 && entry[1] == 0; }

bool is_live_entry(const uint8_t* entry) { return entry[kEntryType] != 0; }

int sector_count(const uint8_t* entry) {
  return entry[kEntrySectorCount] * 256 + entry[kEntrySectorCount + 1];
}

uint32_t file_length(const uint8_t* entry) {
  uint32_t pages = entry[kEntryLengthPages];
  uint32_t low = entry[kEntryLengthLow] | entry[kEntryLengthLow + 1] << 8;
  // Bits 14 and 15 of low overlap the page count: pages 1 with low 4000h gives 4000h, where a sum
  // would give 8000h.
  return pages << 14 | low;  // an OR, not a sum
}

const char* pad_name(const char* name, char* padded) {
  // The fill comes before the copy, so name must not overlap padded.
  std::memset(padded, ' ', kNameBytes);
  for (int i = 0; i < kNameBytes && name[i] != '\0'; ++i) padded[i] = name[i];
  padded[kNameBytes] = '\0';
  return padded;
}

std::string track_words(int track_code) {
  // Codes 80..127 and from 208 up name no track, so they fall through to the bare number.
  if (track_code >= kSide1 && track_code < kSide1 + kTracksPerSide) {
    return "side 1 track " + std::to_string(track_code - kSide1) + " (code " +
           std::to_string(track_code) + ")";
  }
  return "track " + std::to_string(track_code);
}

std::string track_column(int track_code) {
  if (track_code >= kSide1 && track_code < kSide1 + kTracksPerSide) {
    return "1:" + std::to_string(track_code - kSide1);
  }
  return std::to_string(track_code);
}

std::string sector_words(int head, int track, int sector) {
  return "track " + std::to_string(track) + " side " + std::to_string(head) + " sector " +
         std::to_string(sector);
}

std::string sector_words(int map_index) {
  SectorAddress address = map_index_to_address(map_index);
  return sector_words(pc::head_of(address.track_code), pc::track_of(address.track_code),
                      address.sector);
}
