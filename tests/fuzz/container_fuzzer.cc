// Decodes arbitrary bytes as drive 0's file, then reads every Sam sector,
// writes some, formats a track and encodes the container again.
#include <cstdint>
#include <vector>

#include "pc/storage/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  storage::Decoded decoded = storage::decode_container(std::vector<uint8_t>(data, data + size));
  if (decoded.container == nullptr) return 0;
  storage::Container& container = *decoded.container;
  uint8_t sector[512] = {};
  for (int head = 0; head < 2; ++head)
    for (int track = 0; track < 80; ++track)
      for (int r = 1; r <= 10; ++r) {
        container.read_sector(head, track, r, sector);
        if (track % 5 == 0) container.write_sector(head, track, r, sector);
      }
  uint8_t fields[40];
  for (int r = 1; r <= 10; ++r) {
    uint8_t field[4] = {1, 0, static_cast<uint8_t>(r), 2};
    for (int i = 0; i < 4; ++i) fields[(r - 1) * 4 + i] = field[i];
  }
  container.format_track(0, 1, fields, 10, 2, 0x4E, 0xE5);
  container.encode();
  return 0;
}
