/*
 * Keeps the process-wide state of the disk seam: the service in force, the diskette table pointer
 * and the data area. Both pointers are borrowed, so their targets must outlive their use.
 */
#include "pc/bios.h"

#include "pc/disk_status.h"

namespace pc {

namespace {

class NoDrive : public Bios {
 public:
  void disk_service(Registers& regs) override { regs.ah = kStatusNoDisk; }
};

NoDrive no_drive;
Bios* service_in_force = &no_drive;

const uint8_t* disk_params_vector = kDefaultDiskParams;

// 0040:0000 to 0040:00FF; only the media-state bytes are ever used.
uint8_t data_area[256];

}  // namespace

const uint8_t kDefaultDiskParams[kDiskParamsBytes] = {
    0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08};

Bios& bios() { return *service_in_force; }

void set_bios(Bios* service) {
  // Null puts no_drive back, so bios() always has an object to return.
  service_in_force = service != nullptr ? service : &no_drive;
}

bool is_drive0_file(const char* path) { return bios().holds_file(path); }

const uint8_t* get_disk_params_vector() { return disk_params_vector; }

void set_disk_params_vector(const uint8_t* table) { disk_params_vector = table; }

uint8_t data_area_byte(int offset) { return data_area[offset & 0xFF]; }

// Low byte first, each offset wrapping at 256: 0x1234 at 0xFF stores 0x34 there and 0x12 at 0.
void store_data_area_word(int offset, uint16_t value) {
  data_area[offset & 0xFF] = static_cast<uint8_t>(value & 0xFF);
  data_area[(offset + 1) & 0xFF] = static_cast<uint8_t>(value >> 8);
}

// Leaves the installed service in force.
void reset_platform_state() {
  disk_params_vector = kDefaultDiskParams;
  for (uint8_t& byte : data_area) byte = 0;
}

}  // namespace pc
