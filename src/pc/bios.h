// The BIOS disk service (interrupt 13h) behind one narrow seam, and the
// diskette parameter table it formats with. Everything above this layer
// talks to the disk in registers, exactly as it would on the PC; the PC
// around the service is pc/machine.h.
#pragma once

#include <cstdint>

namespace pc {

// The diskette parameter table: 11 bytes reached through vector 1Eh.
constexpr int kDiskParamsBytes = 11;
// Bytes of the table that describe the layout a format lays down.
constexpr int kParamSizeCode = 3;          // 0: 128 bytes ... 2: 512, 3: 1024
constexpr int kParamSectorsPerTrack = 4;
constexpr int kParamGapLength = 5;         // between sectors, read and write
constexpr int kParamFormatGapLength = 7;
constexpr int kParamFillByte = 8;          // the data of a formatted sector
// The BIOS's own table for a 3.5-inch drive: 18 sectors, fill byte F6h.
extern const uint8_t kDefaultDiskParams[kDiskParamsBytes];

// The registers of one interrupt 13h request. The service reads them all and
// leaves its status in ah.
struct Registers {
  uint8_t ah = 0;
  uint8_t al = 0;
  uint8_t ch = 0;
  uint8_t cl = 0;
  uint8_t dh = 0;
  uint8_t dl = 0;
  uint8_t* buffer = nullptr;  // ES:BX
  // The diskette parameter table that vector 1Eh points at as the request
  // is made: a format lays the track out by it.
  const uint8_t* disk_params = kDefaultDiskParams;
};

// The one seam between the program and the host's disk.
class Bios {
 public:
  virtual ~Bios() = default;
  // Carries out one disk-service request and leaves its status in regs.ah.
  virtual void disk_service(Registers& regs) = 0;
  // True when path names the host file or device that holds drive 0's disk.
  virtual bool holds_file(const char* path) const {
    (void)path;
    return false;
  }
  // Makes everything written durable at the end of the run; false when it
  // could not be.
  virtual bool commit() { return true; }
};

}  // namespace pc
