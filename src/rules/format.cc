// Formatting: every track side laid out in the Sam geometry, in the order
// track 0 side 0, track 0 side 1, track 1 side 0, ... track 79 side 1.
//
// The BIOS formats with the diskette parameter table that vector 1Eh points
// at, and its own table describes a PC diskette. So the vector is pointed at
// a private copy with the Sam sector size, sector count, gaps and fill byte
// for as long as formatting runs, and put back at the end and by the run's
// shutdown after it was changed, so that no failure leaves the BIOS on the
// private table.
#include "rules/format.h"

#include <cstdint>
#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"
#include "pc/disk_status.h"
#include "pc/geometry.h"

namespace rules {

namespace {

// Formatting changes five bytes of the diskette parameter table (size code,
// sectors, both gaps, fill byte); the other six (specify bytes, motor-off
// delay, data length, head settle time, motor start time) are copied.
using pc::kParamFillByte;
using pc::kParamFormatGapLength;
using pc::kParamGapLength;
using pc::kParamSectorsPerTrack;
using pc::kParamSizeCode;

using pc::kFillByte;
using pc::kFormatGapLength;
using pc::kGapLength;

using pc::kAddressFieldBytes;
using pc::kFieldHead;
using pc::kFieldSector;
using pc::kFieldSizeCode;
using pc::kFieldTrack;
using pc::kSizeCode512;

// 0054h at 0040:0090: drive 0 holds 300 kbit/s media, determined and
// established; drive 1's byte is cleared by the same store.
constexpr uint16_t kMediaState = 0x0054;

void fill_address_fields(int track, int head, uint8_t* address_fields) {
  for (int i = 0; i < kSectorsPerTrack; ++i) {
    uint8_t* field = address_fields + i * kAddressFieldBytes;
    field[kFieldTrack] = static_cast<uint8_t>(track);
    field[kFieldHead] = static_cast<uint8_t>(head);
    field[kFieldSector] = static_cast<uint8_t>(i + 1);
    field[kFieldSizeCode] = kSizeCode512;
  }
}

}  // namespace

bool format_disk(pc::Machine& machine, FormatTable& table, FormatSteps& steps) {
  table.old_disk_params = machine.get_disk_params_vector();
  uint8_t* format_disk_params = table.disk_params;
  std::memcpy(format_disk_params, table.old_disk_params, pc::kDiskParamsBytes);
  machine.set_disk_params_vector(format_disk_params);

  format_disk_params[kParamSectorsPerTrack] = kSectorsPerTrack;
  format_disk_params[kParamSizeCode] = kSizeCode512;
  format_disk_params[kParamGapLength] = kGapLength;
  format_disk_params[kParamFormatGapLength] = kFormatGapLength;
  format_disk_params[kParamFillByte] = kFillByte;

  machine.store_data_area_word(pc::kMediaStateOffset, kMediaState);

  uint8_t address_fields[kSectorsPerTrack * kAddressFieldBytes] = {};

  // Neither request reads the list; it goes as the buffer all the same.
  int status = disk_request(machine, pc::kFunctionSetMediaType, 0, 0, kTracksPerSide,
                            kSectorsPerTrack, 0, address_fields);
  if (status != 0 && !steps.media_type_refused(status)) return false;
  status = disk_request(machine, pc::kFunctionSetDiskType, 0, 0, 0, 0, pc::kDiskType720k,
                        address_fields);
  if (status != 0) steps.disk_type_refused(status);

  for (int track = 0; track < kTracksPerSide; ++track) {
    for (int head = 0; head < 2; ++head) {
      if (!steps.may_go_on()) return false;
      fill_address_fields(track, head, address_fields);
      if (!steps.format_track(head * kSide1 + track, address_fields)) return false;
      steps.formatted(track, head);
    }
  }
  restore_disk_params(machine, table);
  return true;
}

void restore_disk_params(pc::Machine& machine, const FormatTable& table) {
  if (table.old_disk_params != nullptr) machine.set_disk_params_vector(table.old_disk_params);
  disk_request(machine, pc::kFunctionReset, 0, 0, 0, 0, 0, nullptr);
}

}  // namespace rules
