// Extended and standard DSK images: a 256-byte disc information block, then
// one track block per track side (track 0 side 0, track 0 side 1, track 1
// side 0 ...). A track block is a 256-byte track information block listing
// its sectors, then their data in the list's order. An Extended DSK gives
// each track block its own length (a table in the disc information block,
// 0 for a track never formatted) and each sector its stored length; a
// standard DSK has one track length for all and sectors of the track's size.
//
// The container keeps the file's bytes, cut into blocks: a request changes
// only the bytes of its sector, so creator, gaps, status bytes and sectors
// beyond the Sam geometry come back byte for byte. A track block changes
// length only when a format lays it down anew or a write stores a weak
// sector once; the encode then lays the blocks after it where they fall.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "pc/storage/codecs.h"

namespace storage {
namespace {

using namespace pc;

constexpr char kCreator[] = "zedcopy";  // our name in the images we make

// The disc information block.
constexpr int kDiscInfoBytes = 256;
constexpr int kDiscCreator = 0x22;      // 14 bytes of ASCII
constexpr int kCreatorBytes = 14;
static_assert(sizeof kCreator - 1 <= kCreatorBytes, "the creator field holds 14 bytes");
constexpr int kDiscTracks = 0x30;       // 1 byte, per side
constexpr int kDiscSides = 0x31;        // 1 byte
constexpr int kDiscTrackLength = 0x32;  // 2 bytes, low first: standard DSK only
constexpr int kDiscTrackSizes = 0x34;   // Extended: 1 byte per track side, length / 256
constexpr int kMostTrackSizes = kDiscInfoBytes - kDiscTrackSizes;  // 204

// The track information block at the start of each track block.
constexpr char kTrackSignature[] = "Track-Info\r\n";
constexpr int kTrackSignatureBytes = 12;
constexpr int kTrackInfoBytes = 256;
constexpr int kTrackNumber = 0x10;
constexpr int kTrackSide = 0x11;
constexpr int kTrackSizeCode = 0x14;     // standard DSK: every sector's size
constexpr int kTrackSectorCount = 0x15;
constexpr int kTrackGap = 0x16;          // gap 3 of the format
constexpr int kTrackFiller = 0x17;       // fill byte of the format
constexpr int kTrackSectorList = 0x18;   // kSectorInfoBytes per sector
constexpr int kSectorInfoBytes = 8;
constexpr int kMostSectors = (kTrackInfoBytes - kTrackSectorList) / kSectorInfoBytes;  // 29

// One sector's entry in the list.
constexpr int kSectorId = 0;         // 4 bytes: C, H, R, N
constexpr int kSectorStatus1 = 4;    // FDC status register 1
constexpr int kSectorStatus2 = 5;    // FDC status register 2
constexpr int kSectorLength = 6;     // 2 bytes, low first: Extended only
constexpr uint8_t kMissingMark = 0x01;  // status 1 bit 0 (ID), status 2 bit 0 (data)
constexpr uint8_t kDataError = 0x20;    // status 1 bit 5 with status 2 bit 5: bad CRC
constexpr long kLongestExtendedBlock = 255 * 256;

int little16(const uint8_t* at) { return at[0] | at[1] << 8; }

// Where a Sam sector's data lies in its track block.
struct Place {
  int entry = -1;  // its entry in the sector list; -1: missing
  long offset = 0;
  long stored = 0;
};

struct TrackBlock {
  std::vector<uint8_t> bytes;  // as the file holds them (fewer when cut short)
  long length = 0;             // the length the disc information block gives it
  Place sam[kSectorsPerTrack + 1];

  uint8_t* entry(int index) {
    return bytes.data() + kTrackSectorList + index * kSectorInfoBytes;
  }
};

class DskContainer : public Container {
 public:
  DskContainer(ContainerKind kind, const std::vector<uint8_t>& bytes);
  static std::unique_ptr<DskContainer> blank(ContainerKind kind);

  const std::string& damage() const { return damage_; }

  int read_sector(int head, int track, int sector, uint8_t* data) const override;
  int write_sector(int head, int track, int sector, const uint8_t* data) override;
  int format_track(int head, int track, const uint8_t* address_fields, int count,
                   int size_code, uint8_t gap, uint8_t fill) override;
  std::vector<uint8_t> encode() const override;
  ContainerKind kind() const override { return kind_; }

 private:
  bool extended() const { return kind_ == ContainerKind::kExtendedDsk; }
  long track_length() const { return little16(&info_[kDiscTrackLength]); }
  long declared_length(int index) const;
  const Place* find(int head, int track, int sector) const;
  void note_damage(int index, const char* what);
  void map_sectors(int index);
  long stored_length(TrackBlock& block, int entry) const;
  bool grow(int tracks, int sides);
  TrackBlock empty_block() const;

  ContainerKind kind_;
  std::vector<uint8_t> info_;   // the disc information block
  int tracks_ = 0, sides_ = 0;
  std::vector<TrackBlock> blocks_;  // index track x sides + side
  std::vector<uint8_t> trailing_;   // whatever follows the last block
  std::string damage_;              // the first damage found
};

DskContainer::DskContainer(ContainerKind kind, const std::vector<uint8_t>& bytes)
    : kind_(kind) {
  long size = static_cast<long>(bytes.size());
  info_.assign(bytes.begin(), bytes.begin() + std::min<long>(size, kDiscInfoBytes));
  if (size < kDiscInfoBytes) {
    damage_ = std::string(container_kind_name(kind)) +
              ", the disc information block runs past the end of the file";
    return;
  }
  tracks_ = info_[kDiscTracks];
  sides_ = info_[kDiscSides];
  int count = tracks_ * sides_;
  if (extended() && count > kMostTrackSizes) {
    damage_ = "Extended DSK, the track-size table does not fit the disc "
              "information block";
    count = kMostTrackSizes;  // the tracks past the table have no blocks
  }
  if (!extended() && track_length() == 0) count = 0;
  // Blocks are made only as far as the file goes: a header cannot make a
  // short file cost more memory than its bytes.
  long at = kDiscInfoBytes;
  int index = 0;
  for (; index < count && at < size; ++index) {
    blocks_.emplace_back();
    TrackBlock& block = blocks_.back();
    block.length = declared_length(index);
    long held = std::min(block.length, size - at);
    block.bytes.assign(bytes.begin() + at, bytes.begin() + at + held);
    at += held;
    if (held < block.length) note_damage(index, "runs past the end of the file");
    map_sectors(index);
  }
  for (; index < count; ++index) {
    if (declared_length(index) > 0) note_damage(index, "runs past the end of the file");
  }
  trailing_.assign(bytes.begin() + at, bytes.end());
}

long DskContainer::declared_length(int index) const {
  return extended() ? info_[kDiscTrackSizes + index] * 256L : track_length();
}

void DskContainer::note_damage(int index, const char* what) {
  if (!damage_.empty()) return;
  char place[64];
  std::snprintf(place, sizeof place, ", track %d side %d ", index / sides_,
                index % sides_);
  damage_ = container_kind_name(kind_) + std::string(place) + what;
}

long DskContainer::stored_length(TrackBlock& block, int entry) const {
  if (extended()) return little16(block.entry(entry) + kSectorLength);
  int code = block.bytes[kTrackSizeCode];
  return code <= 8 ? 128L << code : kLongestExtendedBlock + 1;
}

// Finds where each Sam sector of a track block lies. A sector is there when
// its ID names it with size code 2 and at least 512 bytes are stored for it;
// the first such entry is the one a read finds.
void DskContainer::map_sectors(int index) {
  TrackBlock& block = blocks_[index];
  for (Place& place : block.sam) place = Place();
  if (block.length == 0) return;  // never formatted
  long held = static_cast<long>(block.bytes.size());
  bool cut_short = held < block.length;
  if (held < kTrackInfoBytes) {
    if (!cut_short) note_damage(index, "has no track information block");
    return;
  }
  if (std::memcmp(block.bytes.data(), kTrackSignature, kTrackSignatureBytes) != 0) {
    note_damage(index, "has no track information block");
    return;
  }
  int count = block.bytes[kTrackSectorCount];
  if (count > kMostSectors) {
    note_damage(index, "lists more sectors than its track information block holds");
    return;
  }
  int track = index / sides_, head = index % sides_;
  long offset = kTrackInfoBytes;
  for (int i = 0; i < count; ++i) {
    long stored = stored_length(block, i);
    if (stored > held - offset) {
      if (!cut_short) note_damage(index, "holds more sector data than its track block");
      return;
    }
    const uint8_t* id = block.entry(i) + kSectorId;
    int sector = id[2];
    if (id[0] == track && id[1] == head && id[3] == kSizeCode512 &&
        is_sam_sector(head, track, sector) && stored >= kSectorBytes &&
        block.sam[sector].entry < 0) {
      block.sam[sector] = Place{i, offset, stored};
    }
    offset += stored;
  }
}

const Place* DskContainer::find(int head, int track, int sector) const {
  size_t index = static_cast<size_t>(track) * sides_ + head;
  if (!is_sam_sector(head, track, sector) || head >= sides_ || track >= tracks_ ||
      index >= blocks_.size()) {
    return nullptr;
  }
  const Place& place = blocks_[index].sam[sector];
  return place.entry < 0 ? nullptr : &place;
}

int DskContainer::read_sector(int head, int track, int sector, uint8_t* data) const {
  const Place* place = find(head, track, sector);
  if (place == nullptr) return kStatusSectorNotFound;
  const TrackBlock& block = blocks_[track * sides_ + head];
  const uint8_t* entry =
      block.bytes.data() + kTrackSectorList + place->entry * kSectorInfoBytes;
  uint8_t status1 = entry[kSectorStatus1], status2 = entry[kSectorStatus2];
  if ((status1 & kMissingMark) || (status2 & kMissingMark)) return kStatusAddressMarkNotFound;
  std::memcpy(data, block.bytes.data() + place->offset, kSectorBytes);
  if ((status1 & kDataError) && (status2 & kDataError)) return kStatusBadCrc;
  return kStatusOk;
}

// A weak sector (several copies stored) is written once: its other copies
// leave the track block.
int DskContainer::write_sector(int head, int track, int sector, const uint8_t* data) {
  const Place* place = find(head, track, sector);
  if (place == nullptr) return kStatusSectorNotFound;
  int index = track * sides_ + head;
  TrackBlock& block = blocks_[index];
  std::memcpy(block.bytes.data() + place->offset, data, kSectorBytes);
  uint8_t* entry = block.entry(place->entry);
  entry[kSectorStatus1] &= ~(kMissingMark | kDataError);
  entry[kSectorStatus2] &= ~(kMissingMark | kDataError);
  if (extended() && place->stored > kSectorBytes && place->stored % kSectorBytes == 0) {
    auto copies = block.bytes.begin() + place->offset + kSectorBytes;
    block.bytes.erase(copies, copies + (place->stored - kSectorBytes));
    block.length -= place->stored - kSectorBytes;
    entry[kSectorLength] = kSectorBytes & 0xFF;
    entry[kSectorLength + 1] = kSectorBytes >> 8;
    map_sectors(index);
  }
  return kStatusOk;
}

// A track never formatted: no block in an Extended DSK; in a standard one,
// a track information block that lists no sectors.
TrackBlock DskContainer::empty_block() const {
  TrackBlock block;
  if (extended()) return block;
  block.length = track_length();
  block.bytes.assign(block.length, 0);
  if (block.length >= kTrackInfoBytes) {
    std::memcpy(block.bytes.data(), kTrackSignature, kTrackSignatureBytes);
  }
  return block;
}

// Makes room for more tracks or sides, and a block for every track side:
// the blocks keep their track and side. No more track sides than an
// Extended DSK's table holds, whatever the kind.
bool DskContainer::grow(int tracks, int sides) {
  size_t count = static_cast<size_t>(tracks_) * sides_;
  if (tracks <= tracks_ && sides <= sides_ && blocks_.size() == count) return true;
  tracks = std::max(tracks, tracks_);
  sides = std::max(sides, sides_);
  if (tracks * sides > kMostTrackSizes) return false;
  std::vector<TrackBlock> blocks(tracks * sides, empty_block());
  for (size_t i = 0; i < blocks_.size(); ++i) {
    blocks[i / sides_ * sides + i % sides_] = std::move(blocks_[i]);
  }
  blocks_ = std::move(blocks);
  tracks_ = tracks;
  sides_ = sides;
  info_[kDiscTracks] = static_cast<uint8_t>(tracks);
  info_[kDiscSides] = static_cast<uint8_t>(sides);
  return true;
}

int DskContainer::format_track(int head, int track, const uint8_t* address_fields,
                               int count, int size_code, uint8_t gap, uint8_t fill) {
  if (info_.size() < kDiscInfoBytes || !is_sam_sector(head, track, 1) ||
      count < 0 || count > kMostSectors || size_code < 0 || size_code > 8 ||
      (count > 0 && address_fields == nullptr)) {
    return kStatusUnsupportedTrack;
  }
  long sector_bytes = 128L << size_code;
  long used = kTrackInfoBytes + count * sector_bytes;
  long length = extended() ? (used + 255) / 256 * 256 : track_length();
  if (used > length || (extended() && length > kLongestExtendedBlock)) {
    return kStatusUnsupportedTrack;
  }
  if (!grow(track + 1, head + 1)) return kStatusUnsupportedTrack;

  TrackBlock block;
  block.length = length;
  block.bytes.assign(length, 0);
  uint8_t* info = block.bytes.data();
  std::memcpy(info, kTrackSignature, kTrackSignatureBytes);
  info[kTrackNumber] = static_cast<uint8_t>(track);
  info[kTrackSide] = static_cast<uint8_t>(head);
  info[kTrackSizeCode] = static_cast<uint8_t>(size_code);
  info[kTrackSectorCount] = static_cast<uint8_t>(count);
  info[kTrackGap] = gap;
  info[kTrackFiller] = fill;
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = block.entry(i);
    std::memcpy(entry + kSectorId, address_fields + i * kAddressFieldBytes,
                kAddressFieldBytes);
    if (extended()) {
      entry[kSectorLength] = static_cast<uint8_t>(sector_bytes & 0xFF);
      entry[kSectorLength + 1] = static_cast<uint8_t>(sector_bytes >> 8);
    }
  }
  std::fill(block.bytes.begin() + kTrackInfoBytes, block.bytes.begin() + used, fill);
  int index = track * sides_ + head;
  blocks_[index] = std::move(block);
  map_sectors(index);
  return kStatusOk;
}

std::vector<uint8_t> DskContainer::encode() const {
  size_t size = info_.size() + trailing_.size();
  for (const TrackBlock& block : blocks_) size += block.bytes.size();
  std::vector<uint8_t> out;
  out.reserve(size);
  out = info_;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (extended() && i < kMostTrackSizes) {
      out[kDiscTrackSizes + i] = static_cast<uint8_t>(blocks_[i].length / 256);
    }
    out.insert(out.end(), blocks_[i].bytes.begin(), blocks_[i].bytes.end());
  }
  out.insert(out.end(), trailing_.begin(), trailing_.end());
  return out;
}

std::unique_ptr<DskContainer> DskContainer::blank(ContainerKind kind) {
  std::vector<uint8_t> info(kDiscInfoBytes, 0);
  bool extended = kind == ContainerKind::kExtendedDsk;
  std::memcpy(info.data(), extended ? kExtendedDskSignature : kStandardDskSignature,
              kDskSignatureBytes);
  std::memcpy(info.data() + kDiscCreator, kCreator, sizeof kCreator - 1);
  if (!extended) {
    long length = kTrackInfoBytes + kTrackBytes;
    info[kDiscTrackLength] = length & 0xFF;
    info[kDiscTrackLength + 1] = static_cast<uint8_t>(length >> 8);
  }
  auto dsk = std::make_unique<DskContainer>(kind, info);
  dsk->grow(kTracks, kHeads);
  return dsk;
}

}  // namespace

std::unique_ptr<Container> decode_dsk(const std::vector<uint8_t>& bytes,
                                      ContainerKind kind, std::string* damage) {
  auto dsk = std::make_unique<DskContainer>(kind, bytes);
  *damage = dsk->damage();
  return dsk;
}

std::unique_ptr<Container> make_blank_dsk(ContainerKind kind) {
  return DskContainer::blank(kind);
}

}  // namespace storage
