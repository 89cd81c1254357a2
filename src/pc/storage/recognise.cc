// Which container a file's bytes are, told by their content alone; which a
// new image is, told by its name.
#include <cctype>
#include <cstring>
#include <string>

#include "pc/geometry.h"
#include "pc/storage/codecs.h"
#include "pc/storage/formats.h"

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

Decoded decode_inner(const std::vector<uint8_t>& bytes, const ContainerFormats& formats) {
  Decoded decoded;
  if (is_zip(bytes)) {
    decoded.damage = "a zip archive within another container: unpack the disk image first";
    return decoded;
  }
  decoded.container = format_claiming(bytes, formats).decode(bytes, &decoded.damage);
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
  if (starts_with(start, length, kGzipSignature, std::strlen(kGzipSignature))) return "a gzip file";
  for (const ContainerFormat& format : container_formats()) {
    if (format.signature != nullptr &&
        starts_with(start, length, format.signature, format.signature_bytes)) {
      return format.described;
    }
  }
  if (starts_with(start, length, kZipSignature, std::strlen(kZipSignature))) return "a zip archive";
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
Decoded decode_unzipped(const std::vector<uint8_t>& bytes, const ContainerFormats& formats) {
  if (!has_gzip_header(bytes)) return decode_inner(bytes, formats);
  std::vector<uint8_t> inner;
  GunzipResult result = gunzip_checked(bytes, kMostGunzippedBytes, &inner);
  if (result == GunzipResult::kNotGzip) return decode_inner(bytes, formats);
  if (inner.size() >= 2 && inner[0] == 0x1F && inner[1] == 0x8B) {
    Decoded twice;
    twice.container = make_blank_raw();
    twice.gzip = true;
    twice.damage = "gzip, holding another gzip (compressed twice): unpack it once first";
    return twice;
  }
  Decoded decoded = decode_inner(inner, formats);
  decoded.gzip = true;
  if (result != GunzipResult::kOk && decoded.container != nullptr) {
    decoded.damage = gunzip_damage(result);
  }
  return decoded;
}

}  // namespace

Decoded decode_container(const std::vector<uint8_t>& bytes, const ContainerFormats& formats) {
  auto unzipped = [&formats](const std::vector<uint8_t>& inner) {
    return decode_unzipped(inner, formats);
  };
  if (is_zip(bytes)) return decode_zip(bytes, unzipped);
  return decode_unzipped(bytes, formats);
}

std::unique_ptr<Container> make_blank_container(ContainerKind kind, SectorOrder order) {
  return format_of(kind).blank(order);
}

ContainerKind container_kind_for_name(const std::string& path, bool* gzip) {
  std::string name = path;
  *gzip = ends_with(name, ".gz");
  if (*gzip) name.resize(name.size() - 3);
  for (const ContainerFormat& format : container_formats()) {
    if (format.suffix != nullptr && ends_with(name, format.suffix)) return format.kind;
  }
  return ContainerKind::kRaw;
}

const char* container_kind_name(ContainerKind kind) { return format_of(kind).name; }

}  // namespace storage
