// Which container a file's bytes are, told by their content alone; which a
// new image is, told by its name.
#include <cctype>
#include <cstring>
#include <string>

#include "pc/geometry.h"
#include "pc/storage/codecs.h"

namespace storage {
namespace {

using namespace pc;

constexpr size_t kMostGunzippedBytes = kMostContainerBytes;

bool starts_with(const uint8_t* start, size_t size, const char* text, size_t length) {
  return size >= length && std::memcmp(start, text, length) == 0;
}

bool starts_with(const std::vector<uint8_t>& bytes, const char* text,
                 size_t length = std::string::npos) {
  if (length == std::string::npos) length = std::strlen(text);
  return starts_with(bytes.data(), bytes.size(), text, length);
}

// Ignoring case: GAME.DSK is a DSK too.
bool ends_with(const std::string& text, const char* end) {
  size_t length = std::strlen(end);
  if (text.size() < length) return false;
  const char* tail = text.c_str() + text.size() - length;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) !=
        std::tolower(static_cast<unsigned char>(end[i]))) {
      return false;
    }
  }
  return true;
}

// A standard DSK's signature is "MV - CPC", its creator's text, and the
// second line "Disk-Info" where the first line ends.
bool is_standard_dsk(const std::vector<uint8_t>& bytes) {
  constexpr size_t kSecondLine = 0x17;
  constexpr char kDiskInfo[] = "Disk-Info";
  return starts_with(bytes, kStandardDskSignature, kStandardDskKnownBytes) &&
         bytes.size() >= kSecondLine + sizeof kDiskInfo - 1 &&
         std::memcmp(bytes.data() + kSecondLine, kDiskInfo, sizeof kDiskInfo - 1) == 0;
}

// A zip archive's first local file header, whole: 30 bytes, a version of
// the format that exists, then the name and extra field it gives lengths for.
bool is_zip(const std::vector<uint8_t>& bytes) {
  constexpr size_t kLocalHeader = 30;
  if (!starts_with(bytes, kZipSignature) || bytes.size() < kLocalHeader) return false;
  size_t name = bytes[26] | bytes[27] << 8;
  size_t extra = bytes[28] | bytes[29] << 8;
  return bytes[5] == 0 && kLocalHeader + name + extra <= bytes.size();
}

// gzip's ID, the deflate method and no flag that RFC 1952 reserves.
bool has_gzip_header(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 10 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 8 &&
         (bytes[3] & 0xE0) == 0;
}

Decoded decode_inner(const std::vector<uint8_t>& bytes) {
  Decoded decoded;
  if (starts_with(bytes, kExtendedDskSignature)) {
    decoded.container = decode_dsk(bytes, ContainerKind::kExtendedDsk, &decoded.damage);
  } else if (is_standard_dsk(bytes)) {
    decoded.container = decode_dsk(bytes, ContainerKind::kStandardDsk, &decoded.damage);
  } else if (starts_with(bytes, kSadSignature)) {
    decoded.container = decode_sad(bytes, &decoded.damage);
  } else if (is_zip(bytes)) {
    decoded.damage = "a zip archive within another container: unpack the disk image first";
  } else {
    decoded.container = decode_raw(bytes);
  }
  return decoded;
}

const char* gunzip_damage(GunzipResult result) {
  switch (result) {
    case GunzipResult::kOk: return "";
    case GunzipResult::kDamaged: return "gzip, the compressed data does not check";
    case GunzipResult::kTooLarge: return "gzip, the disk image is larger than 16 MiB";
    case GunzipResult::kTrailingBytes:
      return "gzip, bytes that are not gzip follow the compressed data";
    case GunzipResult::kNotGzip: return "";
  }
  return "";
}

}  // namespace

const char* signature_at(const uint8_t* start, size_t length) {
  struct Signature {
    const char* bytes;
    size_t length;
    const char* what;
  };
  static const Signature kSignatures[] = {
      {kGzipSignature, std::strlen(kGzipSignature), "a gzip file"},
      {kExtendedDskSignature, kDskSignatureBytes, "an Extended DSK"},
      {kStandardDskSignature, kStandardDskKnownBytes, "a standard DSK"},
      {kSadSignature, kSadSignatureBytes, "a SAD image"},
      {kZipSignature, std::strlen(kZipSignature), "a zip archive"},
  };
  for (const Signature& signature : kSignatures) {
    if (starts_with(start, length, signature.bytes, signature.length)) return signature.what;
  }
  return nullptr;
}

bool starts_as_container(const uint8_t* start, size_t length) {
  return signature_at(start, length) != nullptr;
}

bool is_sam_sector(int head, int track, int sector) {
  return head >= 0 && head < kHeads && track >= 0 && track < kTracks &&
         sector >= 1 && sector <= kSectorsPerTrack;
}

bool names_track_sectors(int head, int track, const uint8_t* address_fields,
                         int count, int size_code) {
  if (count > 0 && address_fields == nullptr) return false;
  std::vector<bool> seen(count + 1, false);
  for (int i = 0; i < count; ++i) {
    const uint8_t* field = address_fields + i * kAddressFieldBytes;
    int sector = field[kFieldSector];
    if (field[kFieldTrack] != track || field[kFieldHead] != head ||
        field[kFieldSizeCode] != size_code || sector < 1 || sector > count ||
        seen[sector]) {
      return false;
    }
    seen[sector] = true;
  }
  return true;
}

std::string too_large(uint64_t size) {
  return std::to_string(size) + " bytes, more than a disk image holds (16 MiB at most)";
}

namespace {

// A gzip that does not check still yields what came out before the fault,
// recognised as any file is; the gzip's damage is the one named. A gzip
// inside a gzip is no disk image: one that was compressed twice is damaged,
// so that nothing is written into the inner stream.
Decoded decode_unzipped(const std::vector<uint8_t>& bytes) {
  if (!has_gzip_header(bytes)) return decode_inner(bytes);
  std::vector<uint8_t> inner;
  GunzipResult result = gunzip_checked(bytes, kMostGunzippedBytes, &inner);
  if (result == GunzipResult::kNotGzip) return decode_inner(bytes);
  if (inner.size() >= 2 && inner[0] == 0x1F && inner[1] == 0x8B) {
    Decoded twice;
    twice.container = make_blank_raw();
    twice.gzip = true;
    twice.damage = "gzip, holding another gzip (compressed twice): unpack it once first";
    return twice;
  }
  Decoded decoded = decode_inner(inner);
  decoded.gzip = true;
  if (result != GunzipResult::kOk && decoded.container != nullptr) {
    decoded.damage = gunzip_damage(result);
  }
  return decoded;
}

}  // namespace

Decoded decode_container(const std::vector<uint8_t>& bytes) {
  if (is_zip(bytes)) return decode_zip(bytes, decode_unzipped);
  return decode_unzipped(bytes);
}

std::unique_ptr<Container> make_blank_container(ContainerKind kind, SectorOrder order) {
  switch (kind) {
    case ContainerKind::kRaw: return make_blank_raw(order);
    case ContainerKind::kSad: return make_blank_sad();
    case ContainerKind::kExtendedDsk:
    case ContainerKind::kStandardDsk: return make_blank_dsk(kind);
  }
  return make_blank_raw();
}

ContainerKind container_kind_for_name(const std::string& path, bool* gzip) {
  std::string name = path;
  *gzip = ends_with(name, ".gz");
  if (*gzip) name.resize(name.size() - 3);
  if (ends_with(name, ".sad")) return ContainerKind::kSad;
  if (ends_with(name, ".dsk")) return ContainerKind::kExtendedDsk;
  return ContainerKind::kRaw;
}

const char* container_kind_name(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::kRaw: return "raw";
    case ContainerKind::kSad: return "SAD";
    case ContainerKind::kExtendedDsk: return "Extended DSK";
    case ContainerKind::kStandardDsk: return "standard DSK";
  }
  return "raw";
}

}  // namespace storage
