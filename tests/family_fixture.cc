/*
 * Builds directory entries and file contents inside a DiskImage by writing raw bytes at fixed
 * offsets. Callers pick a 256-byte entry, then hand it to one of the add functions together with a
 * list of sector indexes. Those indexes count sectors from track 4 on, and one conversion turns
 * them into track and sector wherever data, links or start addresses are written here. The
 * remaining helpers produce test data, index lists and a reordered copy of the image.
 */
#include "family_fixture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Ten sectors per track, numbered from 1. Tracks past 79 continue at 128: index 759 gives track 79
// sector 10, index 760 gives track 128 sector 1.
void address_of(int index, int* track_code, int* sector) {
  int track = index / 10 + 4;
  *track_code = track > 79 ? track + 48 : track;
  *sector = index % 10 + 1;
}

void set_map(uint8_t* entry, const std::vector<int>& map_indexes) {
  // 195 bytes hold 1560 bits, so indexes must stay within 0..1559. The lowest bit comes first:
  // index 10 sets bit 2 of entry[16].
  std::memset(entry + 15, 0, 195);
  for (int i : map_indexes) entry[15 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  // The sector count is stored high byte first, and a duplicate index would be counted twice.
  entry[11] = static_cast<uint8_t>(map_indexes.size() >> 8);
  entry[12] = static_cast<uint8_t>(map_indexes.size());
}

void set_name(uint8_t* entry, uint8_t type, const std::string& name) {
  entry[0] = type;
  std::memset(entry + 1, ' ', 10);
  std::memcpy(entry + 1, name.data(), std::min<size_t>(name.size(), 10));
}

}  // namespace

uint8_t* entry_at(DiskImage& image, int track, int index) {
  // Two entries share a 512-byte sector: index 3 is the second half of sector 2.
  return image.sector(track, index / 2 + 1) + 256 * (index % 2);
}

uint8_t* masterdos_entry(DiskImage& image, int number) {
  if (number < 80) return image.entry(number);
  // Numbering skips the first two slots of track 4, so 80 lands in sector 2 and 97 fills the last
  // slot; 98 opens track 5.
  if (number < 98) return entry_at(image, 4, number - 80 + 2);
  number -= 98;
  return entry_at(image, 5 + number / 20, number % 20);
}

void make_masterdos(DiskImage& image, const std::string& label, uint16_t serial,
                    uint8_t extra_tracks) {
  uint8_t* first = image.entry(0);
  std::memset(first + 210, ' ', 10);
  std::memcpy(first + 210, label.data(), std::min<size_t>(label.size(), 10));
  if (label.empty()) first[210] = '*';
  first[252] = static_cast<uint8_t>(serial);
  first[253] = static_cast<uint8_t>(serial >> 8);
  first[255] = extra_tracks;
}

uint8_t* map_sector(DiskImage& image, int index) {
  int track_code, sector;
  address_of(index, &track_code, &sector);
  return image.sector(track_code, sector);
}

void add_sam_file(DiskImage& image, uint8_t* entry, const std::string& name,
                  const std::string& data, const std::vector<int>& map_indexes, uint8_t type) {
  // Laid out in entry 0 by the shared helper, then moved; entry 0 kept.
  uint8_t kept[256];
  std::memcpy(kept, image.entry(0), 256);
  image.add_file(0, name, data, map_indexes, type);
  uint8_t made[256];
  std::memcpy(made, image.entry(0), 256);
  // Restoring before the final copy lets entry be entry 0 itself: the new file then wins over the
  // kept bytes.
  std::memcpy(image.entry(0), kept, 256);
  std::memcpy(entry, made, 256);
}

void add_zx_file(DiskImage& image, uint8_t* entry, uint8_t type, const std::string& name,
                 const std::string& data, const std::vector<int>& map_indexes, uint16_t start,
                 uint16_t last, uint16_t program) {
  if (map_indexes.size() < (data.size() + 509) / 510) throw std::logic_error("too few sectors");
  std::memset(entry, 0, 256);
  set_name(entry, type, name);
  set_map(entry, map_indexes);
  uint32_t length = static_cast<uint32_t>(data.size());
  // The 24-bit length is split: its high byte sits here, the low and middle bytes at 212 and 213.
  entry[210] = static_cast<uint8_t>(length >> 16);
  entry[211] = static_cast<uint8_t>(type == 7 ? 3 : type - 1);  // the tape type
  entry[212] = static_cast<uint8_t>(length);
  entry[213] = static_cast<uint8_t>(length >> 8);
  entry[214] = static_cast<uint8_t>(start);
  entry[215] = static_cast<uint8_t>(start >> 8);
  entry[216] = static_cast<uint8_t>(program);
  entry[217] = static_cast<uint8_t>(program >> 8);
  entry[218] = static_cast<uint8_t>(last);
  entry[219] = static_cast<uint8_t>(last >> 8);
  // Types 1..4 and 7 are saved as the tape's header and block: the chain
  // opens with the header's 9 bytes.
  std::string chain = data;
  if ((type >= 1 && type <= 4) || type == 7) {
    // Bytes 211 to 219 must all be filled by now, since they are copied as the header.
    chain.insert(0, reinterpret_cast<const char*>(entry + 211), 9);
  }
  // Checked again because the header can need one more sector: 1020 bytes fit in two, 1029 take
  // three.
  if (map_indexes.size() < (chain.size() + 509) / 510) throw std::logic_error("too few sectors");
  size_t taken = 0;
  for (size_t k = 0; k < map_indexes.size(); ++k) {
    int track_code, sector;
    address_of(map_indexes[k], &track_code, &sector);
    if (k == 0) {
      entry[13] = static_cast<uint8_t>(track_code);
      entry[14] = static_cast<uint8_t>(sector);
    }
    uint8_t* s = image.sector(track_code, sector);
    // Clearing first leaves the last sector's link as 0, 0, which ends the chain. Surplus sectors
    // are still linked, but carry no data.
    std::memset(s, 0, 512);
    size_t n = std::min<size_t>(chain.size() - taken, 510);
    std::memcpy(s, chain.data() + taken, n);
    taken += n;
    // The links follow the caller's order, which the bitmap alone cannot express.
    if (k + 1 < map_indexes.size()) {
      address_of(map_indexes[k + 1], &track_code, &sector);
      s[510] = static_cast<uint8_t>(track_code);
      s[511] = static_cast<uint8_t>(sector);
    }
  }
}

void add_area(DiskImage& image, uint8_t* entry, uint8_t type, const std::string& name,
              const std::string& data, const std::vector<int>& map_indexes) {
  std::memset(entry, 0, 256);
  set_name(entry, type, name);
  set_map(entry, map_indexes);
  std::vector<int> order = map_indexes;
  // No links are written here, so data runs through the sectors in ascending index order, using
  // all 512 bytes of each.
  std::sort(order.begin(), order.end());
  if (!order.empty()) {
    int track_code, sector;
    address_of(order[0], &track_code, &sector);
    entry[13] = static_cast<uint8_t>(track_code);
    entry[14] = static_cast<uint8_t>(sector);
  }
  for (size_t k = 0; k < order.size(); ++k) {
    uint8_t* s = map_sector(image, order[k]);
    std::memset(s, 0, 512);
    // Without this test the unsigned subtraction would wrap once the data has run out; later
    // sectors stay zero.
    if (k * 512 < data.size()) {
      std::memcpy(s, data.data() + k * 512, std::min<size_t>(512, data.size() - k * 512));
    }
  }
}

std::string pattern_data(size_t length, int seed) {
  std::string data(length, '\0');
  // i * 13 alone repeats every 256 bytes; the i / 510 term shifts the pattern at each 510-byte
  // step. With seed 0, byte 510 is 231 instead of 230.
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>(i * 13 + i / 510 + seed);
  return data;
}

std::vector<int> index_range(int from, int to) {
  std::vector<int> indexes;
  for (int i = from; i < to; ++i) indexes.push_back(i);
  return indexes;
}

std::string side_major(const DiskImage& image) {
  std::string bytes(819200, '\0');
  for (int head = 0; head < 2; ++head) {
    for (int track = 0; track < 80; ++track) {
      // The source alternates heads per track, while the result holds all of head 0 first. Head 1
      // track 0 moves from 5120 to 409600.
      long from = ((track * 2L + head) * 10) * 512;
      long to = ((head * 80L + track) * 10) * 512;
      std::memcpy(&bytes[to], image.bytes.data() + from, 5120);
    }
  }
  return bytes;
}
