// The stand-in for the PC that zedcopy was written against: the BIOS disk
// service (interrupt 13h) behind one narrow seam, the interrupt vector 1Eh
// with the diskette parameter table it points at, and the media-state bytes
// of the BIOS data area. Everything above this layer talks to the disk in
// registers, exactly as it would on the PC.
#pragma once

#include <cstdint>

namespace pc {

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

// The disk service in force: the one the program put in force, or a PC
// with no drive at all (80h for every request).
Bios& bios();
// Puts a disk service in force (the drive the program built, or a test's
// fake); nullptr leaves none.
void set_bios(Bios* service);

// True when a host file of this name would be the disk in drive 0 itself.
bool is_drive0_file(const char* path);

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

// DOS interrupt 21h functions 35h and 25h, for vector 1Eh alone. A far
// address is a plain pointer here.
const uint8_t* get_disk_params_vector();
void set_disk_params_vector(const uint8_t* table);

// The BIOS data area bytes from 0040:0090 on (media state of drives 0, 1).
constexpr int kMediaStateOffset = 0x90;
uint8_t data_area_byte(int offset);
void store_data_area_word(int offset, uint16_t value);

// Puts the vector and the data area back as the BIOS leaves them at boot.
void reset_platform_state();

}  // namespace pc
