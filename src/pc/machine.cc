/*
 * Forwards disk requests with the current parameter table and stores data area words low byte
 * first.
 */
#include "pc/machine.h"

namespace pc {

void Machine::disk_service(Registers& regs) {
  regs.disk_params = disk_params_vector_;
  disk_.disk_service(regs);
}

void Machine::store_data_area_word(int offset, uint16_t value) {
  data_area_[offset & 0xFF] = static_cast<uint8_t>(value & 0xFF);
  // At offset 0xFF the high byte wraps to index 0.
  data_area_[(offset + 1) & 0xFF] = static_cast<uint8_t>(value >> 8);
}

}  // namespace pc
