/*
 * Carries three runs of entry bytes (11, 11 and 14) between a directory entry and the packed
 * header. Reading starts just past the magic, so the caller must have consumed those four bytes.
 */
#include "disk/kdsk_header.h"

#include <cstring>

bool read_kdsk_header(std::FILE* file, uint8_t* entry) {
  return std::fread(entry, 1, 1 + kNameBytes, file) == 1 + kNameBytes &&
         std::fread(entry + kEntryKdskMiddle, 1, kEntryKdskMiddleBytes, file) ==
             kEntryKdskMiddleBytes &&
         std::fread(entry + kEntryKdskTail, 1, kEntryKdskTailBytes, file) == kEntryKdskTailBytes;
}

void build_kdsk_header(const uint8_t* entry, uint8_t* header) {
  std::memcpy(header, kKdskMagic, kKdskMagicBytes);
  std::memcpy(header + kKdskType, entry, 1 + kNameBytes);
  std::memcpy(header + kKdskMiddle, entry + kEntryKdskMiddle, kEntryKdskMiddleBytes);
  std::memcpy(header + kKdskTail, entry + kEntryKdskTail, kEntryKdskTailBytes);
}

bool write_kdsk_header(std::FILE* file, const uint8_t* entry) {
  uint8_t header[kKdskHeaderBytes];
  build_kdsk_header(entry, header);
  // Flushing brings out a buffered write error here, not at a later close.
  return std::fwrite(header, 1, sizeof header, file) == sizeof header &&
         std::fflush(file) == 0;
}
