// A zip archive, read from its central directory, and which member of it is
// the disk. The archive is hostile until shown otherwise: every offset and
// length it gives is checked against the bytes there are, a member is read
// only when it is at most 16 MiB and its CRC-32 checks, and what all its
// members may unpack to is bounded, so that entries naming the same
// compressed data again and again cannot make a run slow or large.
#include "pc/storage/codecs.h"

#include <array>

namespace storage {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;    // end of central directory
constexpr uint32_t kEntrySignature = 0x02014B50;  // a central directory entry
constexpr uint32_t kLocalSignature = 0x04034B50;  // a member's local header
constexpr size_t kEndBytes = 22;
constexpr size_t kEndEntryCount = 10;       // 2 bytes: entries in the whole directory
constexpr size_t kEndDirectoryOffset = 16;  // 4 bytes
constexpr size_t kEntryBytes = 46;
constexpr size_t kEntryFlags = 8;           // 2 bytes: bit 0 encrypted
constexpr size_t kEntryMethod = 10;         // 2 bytes: 0 stored, 8 deflated
constexpr size_t kEntryCrc = 16;            // 4 bytes: CRC-32 of the unpacked data
constexpr size_t kEntryPackedSize = 20;     // 4 bytes
constexpr size_t kEntrySize = 24;           // 4 bytes: unpacked
constexpr size_t kEntryNameLength = 28;     // 2 bytes; extra field, comment follow
constexpr size_t kEntryExtraLength = 30;    // 2 bytes
constexpr size_t kEntryCommentLength = 32;  // 2 bytes
constexpr size_t kEntryLocalOffset = 42;    // 4 bytes: where the local header lies
constexpr size_t kLocalBytes = 30;
constexpr size_t kLocalNameLength = 26;     // 2 bytes; the extra field's length follows
constexpr size_t kMostCommentBytes = 65535;
constexpr uint32_t kEncrypted = 1;
constexpr uint32_t kStored = 0;
constexpr uint32_t kDeflated = 8;
// All members together: four whole disk images' worth.
constexpr size_t kMostUnpackedBytes = 4 * kMostMemberBytes;

constexpr size_t kTrackSideBytes = 5120;

uint32_t le16(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// Where the end of the central directory lies; 0 when it is not there.
size_t find_end(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kEndBytes) return 0;
  size_t lowest = bytes.size() - kEndBytes > kMostCommentBytes
                      ? bytes.size() - kEndBytes - kMostCommentBytes
                      : 0;
  for (size_t at = bytes.size() - kEndBytes + 1; at-- > lowest;) {
    if (le32(bytes, at) == kEndSignature) return at;
  }
  return 0;
}

bool is_disk_image(const std::vector<uint8_t>& bytes) {
  if (starts_as_container(bytes.data(), bytes.size())) return true;
  return !bytes.empty() && bytes.size() % kTrackSideBytes == 0;
}

std::string listing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

// The data of the member whose central directory entry lies at `entry`,
// unpacked and checked; false when it cannot be had.
bool read_member(const std::vector<uint8_t>& bytes, size_t entry, Inflate inflate,
                 std::vector<uint8_t>* data) {
  uint32_t method = le16(bytes, entry + kEntryMethod);
  size_t packed_size = le32(bytes, entry + kEntryPackedSize);
  size_t size = le32(bytes, entry + kEntrySize);
  size_t local = le32(bytes, entry + kEntryLocalOffset);
  if ((le16(bytes, entry + kEntryFlags) & kEncrypted) != 0 || size > kMostMemberBytes) {
    return false;
  }
  if (local > bytes.size() || bytes.size() - local < kLocalBytes ||
      le32(bytes, local) != kLocalSignature) {
    return false;
  }
  size_t from = local + kLocalBytes + le16(bytes, local + kLocalNameLength) +
                le16(bytes, local + kLocalNameLength + 2);
  if (from > bytes.size() || packed_size > bytes.size() - from) return false;
  const uint8_t* packed = bytes.data() + from;
  if (method == kStored) {
    if (packed_size != size) return false;
    data->assign(packed, packed + size);
  } else if (method != kDeflated || inflate == nullptr ||
             !inflate(packed, packed_size, size, data)) {
    return false;
  }
  return crc32_of(data->data(), data->size()) == le32(bytes, entry + kEntryCrc);
}

}  // namespace

uint32_t crc32_of(const uint8_t* bytes, size_t length) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> made{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
      made[n] = c;
    }
    return made;
  }();
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

Decoded decode_zip_archive(const std::vector<uint8_t>& bytes, const InnerDecode& decode,
                           Inflate inflate) {
  Decoded decoded;
  size_t end = find_end(bytes);
  if (end == 0) {
    decoded.damage = "a zip archive that cannot be read: its central directory is missing";
    return decoded;
  }
  std::vector<std::string> names;
  std::vector<std::string> images;
  std::vector<uint8_t> image;
  size_t unpacked = 0;
  size_t count = le16(bytes, end + kEndEntryCount);
  size_t at = le32(bytes, end + kEndDirectoryOffset);
  for (size_t i = 0; i < count; ++i) {
    if (at > end || end - at < kEntryBytes || le32(bytes, at) != kEntrySignature) break;
    size_t name_bytes = le16(bytes, at + kEntryNameLength);
    if (end - at - kEntryBytes < name_bytes) break;
    std::string name(bytes.begin() + at + kEntryBytes,
                     bytes.begin() + at + kEntryBytes + name_bytes);
    size_t entry = at;
    at += kEntryBytes + name_bytes + le16(bytes, entry + kEntryExtraLength) +
          le16(bytes, entry + kEntryCommentLength);
    if (!name.empty() && name.back() == '/') continue;  // a folder
    names.push_back(name);
    size_t size = le32(bytes, entry + kEntrySize);
    if (size > kMostUnpackedBytes - unpacked) continue;
    unpacked += size;
    std::vector<uint8_t> data;
    if (!read_member(bytes, entry, inflate, &data) || !is_disk_image(data)) continue;
    images.push_back(name);
    if (images.size() == 1) image = std::move(data);
  }
  if (images.size() != 1) {
    decoded.damage = images.empty()
                         ? "a zip archive holding no disk image (" + listing(names) + ")"
                         : "a zip archive holding several disk images (" + listing(images) +
                               "): unpack the one wanted first";
    return decoded;
  }
  decoded = decode(image);
  decoded.archive_member = images.front();
  return decoded;
}

}  // namespace storage
