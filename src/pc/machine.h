// The PC a program runs on: the BIOS disk service (interrupt 13h) over the
// drive the program opened, the interrupt vector 1Eh with the diskette
// parameter table it points at, and the media-state bytes of the BIOS data
// area. Each program's main builds one and hands it down to whatever talks
// to the disk.
#pragma once

#include <cstdint>

#include "pc/bios.h"

namespace pc {

// The BIOS data area offset of the media-state bytes of drives 0 and 1.
constexpr int kMediaStateOffset = 0x90;

class Machine {
 public:
  explicit Machine(Bios& disk) : disk_(disk) {}
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Interrupt 13h: one request, its status left in regs.ah. The service
  // finds the parameter table through vector 1Eh as it stands now.
  void disk_service(Registers& regs);
  // True when a host file of this name would be the disk in drive 0 itself.
  bool holds_file(const char* path) const { return disk_.holds_file(path); }
  // Makes everything written to the disk durable; false when it could not be.
  bool commit() { return disk_.commit(); }

  // DOS interrupt 21h functions 35h and 25h, for vector 1Eh alone. A far
  // address is a plain pointer here.
  const uint8_t* get_disk_params_vector() const { return disk_params_vector_; }
  void set_disk_params_vector(const uint8_t* table) { disk_params_vector_ = table; }

  // The BIOS data area bytes from 0040:0090 on (media state of drives 0, 1).
  uint8_t data_area_byte(int offset) const { return data_area_[offset & 0xFF]; }
  void store_data_area_word(int offset, uint16_t value);

 private:
  Bios& disk_;
  const uint8_t* disk_params_vector_ = kDefaultDiskParams;
  uint8_t data_area_[256] = {};  // 0040:0000 to 0040:00FF
};

}  // namespace pc
