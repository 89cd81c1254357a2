#include "filing/dump.h"

#include <cstdio>
#include <cstdlib>

#include "disk/disk_op.h"
#include "disk/layout.h"

namespace filing {

// Read as a 64-bit number on every system, so that a value past 32 bits
// saturates and wraps as it does where long is 64 bits.
int16_t dump_argument(const char* text) {
  long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

namespace {

// Each 256-byte half of the sector is laid out alike: ten lines of 24 bytes
// and one of 16, so the second half starts on a line of its own.
bool line_ends_after(int offset) {
  return offset < 255 ? offset % 24 == 23 : offset % 24 == 15;
}

}  // namespace

void dump_sector(Run& run, int16_t track_code, int16_t sector) {
  uint8_t sector_buffer[kSectorBytes];
  disk_op(run.machine, pc::kFunctionRead, sector_buffer, kRetries, track_code, sector, 1);
  std::printf("\033[36m000\033[37m ");
  for (int offset = 0; offset < kSectorBytes; ++offset) {
    int value = sector_buffer[offset];
    std::printf("%02X\033[32m%c\033[37m", value, value >= 32 ? value : ' ');
    if (line_ends_after(offset)) {
      std::printf("\n\033[36m%03d\033[37m ", offset + 1);
    }
  }
}

}  // namespace filing
