/*
 * Ties each container kind to the functions that recognise, decode and make it, as rows of one
 * constant table. A file's bytes go down the rows until one claims them, and a known kind is
 * looked up in the same way. Both searches return a reference into the list they were given, so
 * that list must outlive the result and hold at least one row.
 */
#include "pc/storage/formats.h"

#include <cstring>

#include "pc/storage/codecs.h"

namespace storage {

namespace {

// The size is compared first, so memcmp never reads past the end of a short file.
bool starts_with(const std::vector<uint8_t>& bytes, const char* text, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

bool is_extended_dsk(const std::vector<uint8_t>& bytes) {
  return starts_with(bytes, kExtendedDskSignature, kDskSignatureBytes);
}

// A standard DSK's signature is "MV - CPC", its creator's text, and the
// second line "Disk-Info" where the first line ends.
bool is_standard_dsk(const std::vector<uint8_t>& bytes) {
  // 0x17 is 23: the 21 characters of "MV - CPCEMU Disk-File" and its CR LF. Bytes 8 to 22 are not
  // compared, and a file under 32 bytes is refused.
  constexpr size_t kSecondLine = 0x17;
  constexpr char kDiskInfo[] = "Disk-Info";
  return starts_with(bytes, kStandardDskSignature, kStandardDskKnownBytes) &&
         bytes.size() >= kSecondLine + sizeof kDiskInfo - 1 &&
         std::memcmp(bytes.data() + kSecondLine, kDiskInfo, sizeof kDiskInfo - 1) == 0;
}

bool is_sad(const std::vector<uint8_t>& bytes) {
  return starts_with(bytes, kSadSignature, kSadSignatureBytes);
}

bool is_anything(const std::vector<uint8_t>&) { return true; }

// Order matters: the first claim wins, and raw claims everything, so a row placed after it would
// never be reached by content.
const ContainerFormats kFormats = {
    {ContainerKind::kExtendedDsk, "Extended DSK", "an Extended DSK", ".dsk",
     kExtendedDskSignature, kDskSignatureBytes, is_extended_dsk,
     [](const std::vector<uint8_t>& bytes, std::string* damage) {
       return decode_dsk(bytes, ContainerKind::kExtendedDsk, damage);
     },
     [](SectorOrder) { return make_blank_dsk(ContainerKind::kExtendedDsk); }, true},
    {ContainerKind::kStandardDsk, "standard DSK", "a standard DSK", nullptr,
     kStandardDskSignature, kStandardDskKnownBytes, is_standard_dsk,
     [](const std::vector<uint8_t>& bytes, std::string* damage) {
       return decode_dsk(bytes, ContainerKind::kStandardDsk, damage);
     },
     [](SectorOrder) { return make_blank_dsk(ContainerKind::kStandardDsk); }, true},
    {ContainerKind::kSad, "SAD", "a SAD image", ".sad", kSadSignature, kSadSignatureBytes, is_sad,
     decode_sad, [](SectorOrder) { return make_blank_sad(); }, false},
    {ContainerKind::kRaw, "raw", "a raw image", nullptr, nullptr, 0, is_anything,
     [](const std::vector<uint8_t>& bytes, std::string*) { return decode_raw(bytes); },
     make_blank_raw, false},
};

}  // namespace

const ContainerFormats& container_formats() { return kFormats; }

const ContainerFormat& format_of(ContainerKind kind, const ContainerFormats& formats) {
  for (const ContainerFormat& format : formats) {
    if (format.kind == kind) return format;
  }
  // A kind the list lacks gets its last row, which is raw in kFormats.
  return formats.back();
}

const ContainerFormat& format_claiming(const std::vector<uint8_t>& bytes,
                                       const ContainerFormats& formats) {
  for (const ContainerFormat& format : formats) {
    if (format.claims(bytes)) return format;
  }
  // Reached only with a list whose rows can all refuse; kFormats ends in one that cannot.
  return formats.back();
}

}  // namespace storage
