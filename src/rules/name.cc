#include "rules/name.h"

#include <cstring>

namespace rules {

Load name_disk(SectorIo& io, uint8_t* sector_buffer, const char* padded, const char* tail) {
  if (!io.read(0, 1, 1, sector_buffer)) return Load::kReadFailed;
  if (is_msdos_disk(sector_buffer)) return Load::kMsdos;
  std::memcpy(sector_buffer + kEntryDiskName, padded, kNameBytes);
  if (tail != nullptr) std::memcpy(sector_buffer + kBdosLabelTail, tail, kBdosLabelTailBytes);
  return io.write(0, 1, 1, sector_buffer) ? Load::kLoaded : Load::kWriteFailed;
}

}  // namespace rules
