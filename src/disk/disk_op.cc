#include "disk/disk_op.h"

#include <cstdio>

#include "pc/disk_status.h"
#include "pc/exit.h"
#include "pc/geometry.h"

const char* const status_text[kStatusTextCount] = {
    "",
    "",
    "Address mark not found",
    "",
    "Sector not found",
    "",
    "Disk changed",
    "Drive parameter activity failed",
    "DMA overrun",
    "Attempt to perform DMA across 64k boundary",
    "Bad sector",
    "Bad track",
    "Unsupported track",
    "Unknown",
    "Status error",
};

int disk_request(pc::Machine& machine, int command, int drive, int head,
                 int track, int sector, int count, uint8_t* buffer) {
  pc::Registers regs;
  regs.ah = static_cast<uint8_t>(command);
  regs.al = static_cast<uint8_t>(count);
  regs.ch = static_cast<uint8_t>(track);
  // The sector number in bits 0-5, the track's bits 8 and 9 in bits 6-7.
  regs.cl = static_cast<uint8_t>(sector + ((track >> 2) & 0xC0));
  regs.dh = static_cast<uint8_t>(head);
  regs.dl = static_cast<uint8_t>(drive);
  regs.buffer = buffer;
  machine.disk_service(regs);
  return regs.ah;
}

namespace {

enum class Reaction { kRetry, kSucceed, kStopAttempts };

// Prints the message for a failed attempt and says what follows it. The
// messages name the track code and the first sector as passed, not the
// sector that failed.
Reaction react_to_status(int status, int track_code, int sector) {
  switch (status) {
    case pc::kStatusWriteProtected:
      std::printf("Disk is write protected!\n");
      pc::end_program(1);
    case pc::kStatusBadCrc:
      std::printf("Bad CRC/ECC on disk read at %d, %d, retrying\n", track_code,
                  sector);
      return Reaction::kRetry;
    case pc::kStatusCorrectedData:
      std::printf("Warning -- CRC/ECC corrected data error at %d, %d.\n",
                  track_code, sector);
      return Reaction::kSucceed;
    case pc::kStatusControllerFailed:
      std::printf("Controller failed\n");
      return Reaction::kStopAttempts;
    case pc::kStatusSeekFailed:
      std::printf("Seek failed at %d, %d, retrying\n", track_code, sector);
      return Reaction::kRetry;
    case pc::kStatusNoDisk:
      std::printf("Is there a disk in drive 0?\n");
      return Reaction::kStopAttempts;
    case pc::kStatusWriteFault:
      std::printf("Write failed at %d, %d, retrying\n", track_code, sector);
      return Reaction::kRetry;
    case pc::kStatusSenseFailed:
      std::printf("Sense operation failed at %d, %d, retrying\n", track_code,
                  sector);
      return Reaction::kRetry;
    default:
      if (status < kStatusTextCount) {
        std::printf("%s at %d, %d, retrying\n", status_text[status],
                    track_code, sector);
      } else {
        std::printf("Error %d at %d, %d, retrying\n", status, track_code,
                    sector);
      }
      return Reaction::kRetry;
  }
}

// Repeats a failed multi-sector transfer one sector at a time, for real, to
// name the first sector that fails (or one past the last when none does).
void probe(pc::Machine& machine, int command, uint8_t* buffer, int head, int track, int track_code,
           int sector, int count) {
  int i = 0;
  while (i < count) {
    int status = disk_request(machine, command, 0, head, track, sector + i, 1,
                              buffer + pc::kSectorBytes * i);
    if (status != 0) break;
    ++i;
  }
  std::printf("Disk error accurately at %d, %d.\n", track_code, sector + i);
}

}  // namespace

void disk_op(pc::Machine& machine, int command, uint8_t* buffer, int retries,
             int track_code, int sector, int count) {
  int head = pc::head_of(track_code);
  int track = pc::track_of(track_code);
  int status = 1;
  for (int attempt = 0; attempt < retries && status != 0; ++attempt) {
    status = disk_request(machine, command, 0, head, track, sector, count, buffer);
    if (status == 0) break;
    Reaction reaction = react_to_status(status, track_code, sector);
    if (reaction == Reaction::kSucceed) status = 0;
    if (reaction == Reaction::kStopAttempts) attempt = retries;
  }
  if (status == 0) return;
  // A format request's buffer is a 40-byte list of address fields, not
  // sectors, so there is nothing to probe.
  if (count > 1 && command != pc::kFunctionFormat) {
    probe(machine, command, buffer, head, track, track_code, sector, count);
  }
  std::printf("Fatal\n");
  pc::end_program(1);
}
