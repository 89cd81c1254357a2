// A raw image held in memory: the sectors in image order, sector
// (head, track, sector) at ((track x 2 + head) x 10 + sector - 1) x 512, or
// in the DISCiPLE / +D order when its content says so, and whatever follows
// the disk kept as it is.
//
// A short image is a disk whose tracks past its end were never formatted:
// their sectors are missing. A format lays its track down wherever it lies,
// growing the image as writing past the end of a file grows it: the bytes
// between the old end and the new track become zeros, and those sectors read
// as zeros from then on, exactly as the same image written in place would.
#include <algorithm>
#include <cstring>

#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "pc/storage/codecs.h"
#include "pc/storage/sector_order.h"

namespace storage {
namespace {

using namespace pc;

class RawContainer : public Container {
 public:
  RawContainer(std::vector<uint8_t> bytes, SectorOrder order)
      : bytes_(std::move(bytes)), order_(order) {}

  int read_sector(int head, int track, int sector, uint8_t* data) const override {
    if (!holds(head, track, sector)) return kStatusSectorNotFound;
    std::memcpy(data, bytes_.data() + raw_offset(head, track, sector), kSectorBytes);
    return kStatusOk;
  }

  int write_sector(int head, int track, int sector, const uint8_t* data) override {
    if (!holds(head, track, sector)) return kStatusSectorNotFound;
    std::memcpy(bytes_.data() + raw_offset(head, track, sector), data, kSectorBytes);
    return kStatusOk;
  }

  int format_track(int head, int track, const uint8_t* address_fields, int count,
                   int size_code, uint8_t, uint8_t fill) override {
    if (count != kSectorsPerTrack || size_code != kSizeCode512 ||
        !is_sam_sector(head, track, 1) ||
        !names_track_sectors(head, track, address_fields, count, size_code)) {
      return kStatusUnsupportedTrack;
    }
    long start = raw_offset(head, track, 1);
    long end = start + kTrackBytes;
    if (static_cast<long>(bytes_.size()) < end) bytes_.resize(end, 0);
    std::fill(bytes_.begin() + start, bytes_.begin() + end, fill);
    return kStatusOk;
  }

  std::vector<uint8_t> encode() const override { return bytes_; }
  ContainerKind kind() const override { return ContainerKind::kRaw; }

 private:
  bool holds(int head, int track, int sector) const {
    return is_sam_sector(head, track, sector) &&
           raw_offset(head, track, sector) + kSectorBytes <=
               static_cast<long>(bytes_.size());
  }

  long raw_offset(int head, int track, int sector) const {
    return static_cast<long>(order_offset(order_, head, track, sector));
  }

  std::vector<uint8_t> bytes_;
  SectorOrder order_;
};

}  // namespace

std::unique_ptr<Container> decode_raw(const std::vector<uint8_t>& bytes) {
  return decode_raw(bytes, recognise_order(bytes.data(), bytes.size(), bytes.size()));
}

std::unique_ptr<Container> decode_raw(const std::vector<uint8_t>& bytes, SectorOrder order) {
  return std::make_unique<RawContainer>(bytes, order);
}

// A raw image never formatted is an empty file.
std::unique_ptr<Container> make_blank_raw(SectorOrder order) {
  return std::make_unique<RawContainer>(std::vector<uint8_t>(), order);
}

}  // namespace storage
