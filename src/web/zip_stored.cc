// A zip archive in the page: the page has inflated its members already (the
// browser's DecompressionStream) and written the archive again with every
// member it could read stored as it is (method 0); a member it could not
// read keeps its own method and is no disk image. This reads that archive
// from its central directory and lets zip_members.cc tell which is the disk.
#include <cstring>

#include "pc/storage/codecs.h"

namespace storage {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;      // end of central directory
constexpr uint32_t kEntrySignature = 0x02014B50;    // a central directory entry
constexpr uint32_t kLocalSignature = 0x04034B50;    // a member's local header
constexpr size_t kEndBytes = 22;
constexpr size_t kEntryBytes = 46;
constexpr size_t kLocalBytes = 30;
constexpr size_t kMostCommentBytes = 65535;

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

// The stored data of the member whose local header lies at `offset`.
bool read_stored(const std::vector<uint8_t>& bytes, size_t offset, size_t size,
                 std::vector<uint8_t>* data) {
  if (offset + kLocalBytes > bytes.size() || le32(bytes, offset) != kLocalSignature) return false;
  size_t from = offset + kLocalBytes + le16(bytes, offset + 26) + le16(bytes, offset + 28);
  if (from > bytes.size() || size > bytes.size() - from) return false;
  data->assign(bytes.begin() + from, bytes.begin() + from + size);
  return true;
}

}  // namespace

Decoded decode_zip(const std::vector<uint8_t>& bytes, InnerDecode decode) {
  size_t end = find_end(bytes);
  if (end == 0) {
    Decoded decoded;
    decoded.damage = "a zip archive that cannot be read: Not a zip archive";
    return decoded;
  }
  std::vector<ArchiveMember> members;
  size_t count = le16(bytes, end + 10);
  size_t at = le32(bytes, end + 16);
  for (size_t i = 0; i < count; ++i) {
    if (at + kEntryBytes > bytes.size() || le32(bytes, at) != kEntrySignature) break;
    size_t name_bytes = le16(bytes, at + 28);
    size_t next = at + kEntryBytes + name_bytes + le16(bytes, at + 30) + le16(bytes, at + 32);
    if (at + kEntryBytes + name_bytes > bytes.size()) break;
    ArchiveMember member;
    member.name.assign(bytes.begin() + at + kEntryBytes,
                       bytes.begin() + at + kEntryBytes + name_bytes);
    if (!member.name.empty() && member.name.back() == '/') {
      at = next;
      continue;
    }
    uint32_t method = le16(bytes, at + 10);
    uint32_t size = le32(bytes, at + 24);
    member.read = method == 0 && le32(bytes, at + 20) == size && size <= kMostMemberBytes &&
                  read_stored(bytes, le32(bytes, at + 42), size, &member.bytes);
    members.push_back(std::move(member));
    at = next;
  }
  return decode_archive_members(std::move(members), decode);
}

}  // namespace storage
