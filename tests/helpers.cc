/*
 * Computes test bytes from their positions alone, so expected contents can be rebuilt anywhere,
 * and reduces recorded BIOS requests to comparable values.
 */
#include "helpers.h"

std::string pattern(size_t length, int seed) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    // The cast keeps the low eight bits: with seed 0, byte 510 is 6630 + 1, stored as 231.
    data[i] = static_cast<char>(i * 13 + i / 510 + seed);
  }
  return data;
}

std::vector<int> range(int from, int to) {
  std::vector<int> indexes;
  for (int i = from; i < to; ++i) indexes.push_back(i);
  return indexes;
}

std::ostream& operator<<(std::ostream& out, const Transfer& t) {
  return out << "{" << t.command << ", " << t.track_code << ", " << t.sector << ", " << t.count
             << "}";
}

std::vector<Transfer> transfers(const FakeBios& bios) {
  std::vector<Transfer> list;
  for (const FakeBios::Request& r : bios.requests) {
    // Request order is kept, so comparing lists also checks sequence.
    list.push_back({r.regs.ah, r.track_code(), r.sector(), r.regs.al});
  }
  return list;
}

DiskImage numbered_disk() {
  DiskImage image;
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    // Wraps at 256, so sectors 256 apart are identical; byte 513 holds 5 + 1 = 6.
    image.bytes[i] = static_cast<uint8_t>(i / 512 * 5 + i % 512);
  }
  return image;
}
