#include "disk/layout.h"

#include <cstring>


namespace {

using pc::kFirstDataTrack;
constexpr int kLastTrack = kTracksPerSide - 1;

char padded_name[kNameBytes + 1];

}  // namespace

SectorAddress map_index_to_address(int index) {
  int track = index / kSectorsPerTrack + kFirstDataTrack;
  // Past track 79 of side 0 the indexes go on at side 1, track 0 (code 128).
  if (track > kLastTrack) track += kSide1 - kTracksPerSide;
  return {track, index % kSectorsPerTrack + 1};
}

bool map_bit(const uint8_t* map, int index) {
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
  return pages << 14 | low;  // an OR, not a sum
}

const char* pad_name(const char* name) {
  std::memset(padded_name, ' ', kNameBytes);
  for (int i = 0; i < kNameBytes && name[i] != '\0'; ++i) {
    padded_name[i] = name[i];
  }
  padded_name[kNameBytes] = '\0';
  return padded_name;
}

void read_kdsk_header(std::FILE* file, uint8_t* entry) {
  std::fread(entry, 1, 1 + kNameBytes, file);
  std::fread(entry + kEntryKdskMiddle, 1, kEntryKdskMiddleBytes, file);
  std::fread(entry + kEntryKdskTail, 1, kEntryKdskTailBytes, file);
}

void build_kdsk_header(const uint8_t* entry, uint8_t* header) {
  std::memcpy(header, kKdskMagic, kKdskMagicBytes);
  std::memcpy(header + kKdskType, entry, 1 + kNameBytes);
  std::memcpy(header + kKdskMiddle, entry + kEntryKdskMiddle, kEntryKdskMiddleBytes);
  std::memcpy(header + kKdskTail, entry + kEntryKdskTail, kEntryKdskTailBytes);
}

bool write_kdsk_header(std::FILE* file, const uint8_t* entry) {
  uint8_t header[kKdskHeaderBytes];
  build_kdsk_header(entry, header);
  return std::fwrite(header, 1, sizeof header, file) == sizeof header &&
         std::fflush(file) == 0;
}
