// gzip in the page. The browser's own streams (DecompressionStream,
// CompressionStream) are asynchronous, and a drive reads and commits its
// container in the middle of a command, so the page unpacks a gzip image
// before the drive opens it and gives the drive the same image as a gzip
// stream of stored blocks, which this reads and writes without compressing;
// the page compresses the image again when it is downloaded. A stream that
// holds compressed blocks never reaches the drive, and would be damaged.
#include "pc/storage/codecs.h"

namespace storage {

namespace {

constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr size_t kHeaderBytes = 10;
constexpr size_t kTrailerBytes = 8;  // CRC-32 and the length, low byte first
constexpr size_t kMostBlockBytes = 65535;

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}

// Past a member's header; false when it runs past the end.
bool skip_header(const std::vector<uint8_t>& bytes, size_t* at) {
  if (*at + kHeaderBytes > bytes.size() || bytes[*at + 2] != 8) return false;
  uint8_t flags = bytes[*at + 3];
  size_t next = *at + kHeaderBytes;
  if (flags & kFlagExtra) {
    if (next + 2 > bytes.size()) return false;
    next += 2 + (bytes[next] | bytes[next + 1] << 8);
  }
  for (uint8_t text : {kFlagName, kFlagComment}) {
    if (!(flags & text)) continue;
    while (next < bytes.size() && bytes[next] != 0) ++next;
    ++next;
  }
  if (flags & kFlagHeaderCrc) next += 2;
  if (next > bytes.size()) return false;
  *at = next;
  return true;
}

// One member of stored blocks, appended to out.
GunzipResult read_member(const std::vector<uint8_t>& bytes, size_t* at, size_t limit,
                         std::vector<uint8_t>* out) {
  size_t from = out->size();
  if (!skip_header(bytes, at)) return GunzipResult::kDamaged;
  for (bool last = false; !last;) {
    // A stored block: BFINAL and BTYPE 00 in the low bits, then LEN, NLEN.
    if (*at + 5 > bytes.size() || (bytes[*at] & 0x06) != 0) return GunzipResult::kDamaged;
    last = bytes[*at] & 1;
    size_t length = bytes[*at + 1] | bytes[*at + 2] << 8;
    if ((length ^ (bytes[*at + 3] | bytes[*at + 4] << 8)) != 0xFFFF) return GunzipResult::kDamaged;
    *at += 5;
    if (length > bytes.size() - *at) return GunzipResult::kDamaged;
    if (out->size() + length > limit) return GunzipResult::kTooLarge;
    out->insert(out->end(), bytes.begin() + *at, bytes.begin() + *at + length);
    *at += length;
  }
  if (*at + kTrailerBytes > bytes.size()) return GunzipResult::kDamaged;
  size_t size = out->size() - from;
  if (get32(bytes, *at) != crc32_of(out->data() + from, size) ||
      get32(bytes, *at + 4) != static_cast<uint32_t>(size)) {
    return GunzipResult::kDamaged;
  }
  *at += kTrailerBytes;
  return GunzipResult::kOk;
}

}  // namespace

std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
  size_t at = 0;
  do {
    size_t length = std::min(kMostBlockBytes, bytes.size() - at);
    bool last = at + length == bytes.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  } while (at < bytes.size());
  put32(out, crc32_of(bytes.data(), bytes.size()));
  put32(out, static_cast<uint32_t>(bytes.size()));
  return out;
}

GunzipResult gunzip_checked(const std::vector<uint8_t>& bytes, size_t limit,
                            std::vector<uint8_t>* out) {
  out->clear();
  size_t at = 0;
  do {
    GunzipResult result = read_member(bytes, &at, limit, out);
    if (result != GunzipResult::kOk) return result;
  } while (at + 1 < bytes.size() && bytes[at] == 0x1F && bytes[at + 1] == 0x8B);
  return at == bytes.size() ? GunzipResult::kOk : GunzipResult::kTrailingBytes;
}

bool gunzip_bytes(const std::vector<uint8_t>& bytes, size_t limit, std::vector<uint8_t>* out) {
  return gunzip_checked(bytes, limit, out) == GunzipResult::kOk;
}

}  // namespace storage
