/*
 * Builds Sam disks in memory and answers disk requests from them, so code above the disk service
 * runs without a drive. Sector and entry addresses go through image_offset, which puts the two
 * sides of a track one after the other. add_file writes an entry and its chain of sectors,
 * chain_data follows such a chain back, and disk_service copies runs of sectors between the image
 * and the caller's buffer unless a scripted status answers instead.
 */
#include "fake_bios.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

long image_offset(int track_code, int sector) {
  int head = track_code >= 128 ? 1 : 0;
  int track = track_code & 0x7F;
  return ((track * 2L + head) * 10 + sector - 1) * 512;
}

uint8_t* DiskImage::sector(int track_code, int sector) {
  return bytes.data() + image_offset(track_code, sector);
}

// Twenty entries a track, two a sector: entry 45 is track 2, sector 3, second half.
uint8_t* DiskImage::entry(int index) {
  return sector(index / 20, index % 20 / 2 + 1) + 256 * (index % 2);
}

// Map index 0 is track 4 sector 1. Index 760 would be track 80, so 48 is added to reach 128, track
// 0 of side 1.
static void map_address(int index, int* track_code, int* sector) {
  int track = index / 10 + 4;
  *track_code = track > 79 ? track + 48 : track;
  *sector = index % 10 + 1;
}

void DiskImage::add_file(int index, const std::string& name,
                         const std::string& data,
                         const std::vector<int>& map_indexes, uint8_t type) {
  uint8_t* e = entry(index);
  std::memset(e, 0, 256);
  size_t size = data.size();
  // A sector carries 510 bytes and a two-byte link, and the first also the nine-byte header: 501
  // bytes fit one sector, 502 need two.
  size_t sectors = (size + 9 + 509) / 510;
  if (map_indexes.size() < sectors) throw std::logic_error("too few sectors");
  e[0] = type;
  std::memset(e + 1, ' ', 10);
  std::memcpy(e + 1, name.data(), std::min<size_t>(name.size(), 10));
  e[11] = static_cast<uint8_t>(map_indexes.size() >> 8);
  e[12] = static_cast<uint8_t>(map_indexes.size());
  for (int i : map_indexes) e[15 + i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  e[236] = 1;
  e[237] = 0x00;
  e[238] = 0x80;
  // Byte 241 keeps bits 14 and 15 of the size, which byte 239 holds as well: 20000 gives 1, 0x20
  // and 0x4E.
  e[239] = static_cast<uint8_t>(size >> 14);
  e[240] = static_cast<uint8_t>(size);
  e[241] = static_cast<uint8_t>(size >> 8);
  e[242] = e[243] = e[244] = 0xFF;
  e[250] = e[251] = e[252] = 0xFF;
  uint8_t header[9] = {e[0], e[240], e[241], e[237], e[238], 0, 0, e[239], e[236]};
  std::memcpy(e + 211, header, 9);
  e[220] = 0x20;

  size_t taken = 0;
  for (size_t k = 0; k < map_indexes.size(); ++k) {
    int track_code, sector_number;
    map_address(map_indexes[k], &track_code, &sector_number);
    if (k == 0) {
      e[13] = static_cast<uint8_t>(track_code);
      e[14] = static_cast<uint8_t>(sector_number);
    }
    uint8_t* s = sector(track_code, sector_number);
    std::memset(s, 0, 512);
    size_t start = k == 0 ? 9 : 0;
    if (k == 0) std::memcpy(s, header, 9);
    size_t n = std::min(data.size() - taken, 510 - start);
    std::memcpy(s + start, data.data() + taken, n);
    taken += n;
    // The last sector gets no link and keeps 0, 0 from the memset, where chain_data stops.
    if (k + 1 < map_indexes.size()) {
      map_address(map_indexes[k + 1], &track_code, &sector_number);
      s[510] = static_cast<uint8_t>(track_code);
      s[511] = static_cast<uint8_t>(sector_number);
    }
  }
}

std::string DiskImage::chain_data(int index) {
  const uint8_t* e = entry(index);
  // ORed, not added, because bits 14 and 15 are stored twice.
  uint32_t length = static_cast<uint32_t>(e[239]) << 14 | e[240] | e[241] << 8;
  std::string data;
  int track_code = e[13], sector_number = e[14];
  bool first = true;
  // The bound of 1600, the sectors on a disk, ends a chain that loops; a broken chain gives short
  // data.
  for (int guard = 0; guard < 1600 && data.size() < length; ++guard) {
    if (sector_number < 1 || sector_number > 10) break;
    const uint8_t* s = sector(track_code, sector_number);
    size_t start = first ? 9 : 0;
    size_t n = std::min<size_t>(length - data.size(), 510 - start);
    data.append(reinterpret_cast<const char*>(s + start), n);
    track_code = s[510];
    sector_number = s[511];
    first = false;
  }
  return data;
}

void FakeBios::disk_service(pc::Registers& regs) {
  if (on_request) on_request(regs);
  int n = static_cast<int>(requests.size());
  int status = 0;
  auto scripted = status_for_request.find(n);
  if (scripted != status_for_request.end()) {
    status = scripted->second;
  } else if (otherwise >= 0) {
    status = otherwise;
  } else {
    int track = regs.ch + 256 * (regs.cl >> 6);
    int sector = regs.cl & 0x3F;
    int head = regs.dh;
    bool moves = regs.ah == 2 || regs.ah == 3;
    if (moves) {
      // A run may not leave its track side: sector 5 with a count of 7 would reach 11 and gets
      // status 4.
      if (head > 1 || track > 79 || sector < 1 || regs.al == 0 ||
          sector + regs.al - 1 > 10) {
        status = 4;
      } else {
        uint8_t* at = disk.sector(head * 128 + track, sector);
        size_t length = regs.al * 512u;
        if (regs.ah == 2) {
          std::memcpy(regs.buffer, at, length);
        } else {
          std::memcpy(at, regs.buffer, length);
        }
      }
    }
  }
  // Recorded before AH is overwritten, so the request keeps its function number.
  requests.push_back({regs, status});
  regs.ah = static_cast<uint8_t>(status);
}

