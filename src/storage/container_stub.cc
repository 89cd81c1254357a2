// Placeholder until the container codecs land: every file is raw.
#include <cstring>

#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "storage/container.h"

namespace storage {
namespace {
// Keeps a disk image as one flat run of bytes and serves 512-byte sectors out of it, so decoding
// and encoding are plain copies. A blank container starts with no bytes, and its sectors are
// reported as not found until format_track has grown the image over them.
class Raw : public Container {
 public:
  explicit Raw(std::vector<uint8_t> b) : bytes_(std::move(b)) {}
  // Sectors count from 1, and the two sides of a track lie next to each other: side 1, track 0,
  // sector 1 is at (1 * 10 + 0) * 512 = 5120, and side 0 of track 1 follows at 10240.
  size_t off(int h, int t, int s) const { return ((t * 2 + h) * 10 + s - 1) * 512; }
  int read_sector(int h, int t, int s, uint8_t* d) const override {
    if (off(h, t, s) + 512 > bytes_.size()) return pc::kStatusSectorNotFound;
    std::memcpy(d, bytes_.data() + off(h, t, s), 512);
    return 0;
  }
  int write_sector(int h, int t, int s, const uint8_t* d) override {
    if (off(h, t, s) + 512 > bytes_.size()) return pc::kStatusSectorNotFound;
    std::memcpy(bytes_.data() + off(h, t, s), d, 512);
    return 0;
  }
  int format_track(int h, int t, const uint8_t*, int, int, uint8_t, uint8_t fill) override {
    size_t end = off(h, t, 1) + 5120;
    // Only ever grows; track sides skipped on the way are filled with zeros.
    if (bytes_.size() < end) bytes_.resize(end);
    std::memset(bytes_.data() + off(h, t, 1), fill, 5120);
    return 0;
  }
  std::vector<uint8_t> encode() const override { return bytes_; }
  ContainerKind kind() const override { return ContainerKind::kRaw; }
  std::vector<uint8_t> bytes_;
};
}  // namespace
Decoded decode_container(const std::vector<uint8_t>& bytes) {
  Decoded d;
  d.container = std::make_unique<Raw>(bytes);
  return d;
}
std::unique_ptr<Container> make_blank_container(ContainerKind) {
  return std::make_unique<Raw>(std::vector<uint8_t>());
}
ContainerKind container_kind_for_name(const std::string&, bool* gzip) {
  *gzip = false;
  return ContainerKind::kRaw;
}
const char* container_kind_name(ContainerKind) { return "raw"; }
std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& b) { return b; }
bool gunzip_bytes(const std::vector<uint8_t>&, size_t, std::vector<uint8_t>*) { return false; }
}  // namespace storage
