// A SAD image: a 22-byte header, then every sector of side 0 (tracks
// 0..T-1, sectors 1..S of each), then side 1. Its geometry is its own; a
// Sam disk is 2 sides, 80 tracks, 10 sectors of 512 bytes.
//
// A SAD cannot say that a track was never formatted. A blank one, made for
// a disk that a format is about to lay down, keeps that in memory: its
// tracks are missing until formatted, and are zeros in the file meanwhile.
// A SAD read from a file holds every sector its header names.
#include <algorithm>
#include <cstring>

#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "pc/storage/codecs.h"

namespace storage {
namespace {

using namespace pc;

constexpr int kSadSides = 18;          // 1 byte
constexpr int kSadTracks = 19;         // 1 byte, per side
constexpr int kSadSectors = 20;        // 1 byte, per track
constexpr int kSadSectorSize = 21;     // 1 byte: the sector size / 64
constexpr int kSadHeaderBytes = 22;
constexpr int kSadSizeUnit = 64;

class SadContainer : public Container {
 public:
  explicit SadContainer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() < kSadHeaderBytes) return;  // no geometry: nothing held
    sides_ = bytes_[kSadSides];
    tracks_ = bytes_[kSadTracks];
    sectors_ = bytes_[kSadSectors];
    sector_bytes_ = bytes_[kSadSectorSize] * kSadSizeUnit;
    formatted_.assign(sides_ * tracks_, true);
  }

  void mark_unformatted() { formatted_.assign(formatted_.size(), false); }

  // The header names more data than the file holds.
  bool is_short() const {
    return bytes_.size() < kSadHeaderBytes || data_end() > static_cast<long>(bytes_.size());
  }

  int read_sector(int head, int track, int sector, uint8_t* data) const override {
    if (!holds(head, track, sector)) return kStatusSectorNotFound;
    std::memcpy(data, bytes_.data() + offset(head, track, sector), kSectorBytes);
    return kStatusOk;
  }

  int write_sector(int head, int track, int sector, const uint8_t* data) override {
    if (!holds(head, track, sector)) return kStatusSectorNotFound;
    std::memcpy(bytes_.data() + offset(head, track, sector), data, kSectorBytes);
    return kStatusOk;
  }

  // Only the SAD's own layout fits: all its sectors of that track, of its
  // sector size.
  int format_track(int head, int track, const uint8_t* address_fields, int count,
                   int size_code, uint8_t, uint8_t fill) override {
    if (head < 0 || head >= sides_ || track < 0 || track >= tracks_ ||
        count != sectors_ || size_code < 0 || size_code > 7 ||
        (128 << size_code) != sector_bytes_ ||
        !names_track_sectors(head, track, address_fields, count, size_code) ||
        offset(head, track, 1) + static_cast<long>(count) * sector_bytes_ >
            static_cast<long>(bytes_.size())) {
      return kStatusUnsupportedTrack;
    }
    auto start = bytes_.begin() + offset(head, track, 1);
    std::fill(start, start + static_cast<long>(count) * sector_bytes_, fill);
    formatted_[head * tracks_ + track] = true;
    return kStatusOk;
  }

  std::vector<uint8_t> encode() const override { return bytes_; }
  ContainerKind kind() const override { return ContainerKind::kSad; }

 private:
  long offset(int head, int track, int sector) const {
    return kSadHeaderBytes +
           ((static_cast<long>(head) * tracks_ + track) * sectors_ + sector - 1) *
               sector_bytes_;
  }
  long data_end() const { return offset(sides_, 0, 1); }

  bool holds(int head, int track, int sector) const {
    return is_sam_sector(head, track, sector) && head < sides_ &&
           track < tracks_ && sector <= sectors_ && sector_bytes_ == kSectorBytes &&
           formatted_[head * tracks_ + track] &&
           offset(head, track, sector) + kSectorBytes <=
               static_cast<long>(bytes_.size());
  }

  std::vector<uint8_t> bytes_;
  int sides_ = 0, tracks_ = 0, sectors_ = 0, sector_bytes_ = 0;
  std::vector<bool> formatted_;  // per side and track: side 0 first
};

}  // namespace

std::unique_ptr<Container> decode_sad(const std::vector<uint8_t>& bytes,
                                      std::string* damage) {
  auto sad = std::make_unique<SadContainer>(bytes);
  if (sad->is_short()) *damage = "SAD, the header names more data than the file holds";
  return sad;
}

std::unique_ptr<Container> make_blank_sad() {
  std::vector<uint8_t> bytes(kSadHeaderBytes + kDiskBytes, 0);
  std::memcpy(bytes.data(), kSadSignature, kSadSignatureBytes);
  bytes[kSadSides] = kHeads;
  bytes[kSadTracks] = kTracks;
  bytes[kSadSectors] = kSectorsPerTrack;
  bytes[kSadSectorSize] = kSectorBytes / kSadSizeUnit;
  auto sad = std::make_unique<SadContainer>(std::move(bytes));
  sad->mark_unformatted();
  return sad;
}

}  // namespace storage
