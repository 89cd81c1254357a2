#include "pc/storage/raw_storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pc/disk_status.h"
#include "pc/geometry.h"

namespace storage {

namespace {

// A directory sector holds two entries of 256 bytes, the first byte of each
// 0 while the entry is free. A write that changes an entry in use may free
// the sectors its map names; one that only fills free entries frees none.
// Bit i of the 195-byte map (from byte 15) is data sector i: side 0 from
// track 4 on, then side 1, ten a track.
constexpr int kEntryBytes = 256;
constexpr int kEntryMap = 15;
constexpr int kMapBytes = 195;
constexpr int kFirstDataTrack = 4;
constexpr int kDataSectorsOnSide0 = (pc::kTracks - kFirstDataTrack) * pc::kSectorsPerTrack;

bool frees_entry(const uint8_t* before, const uint8_t* after) {
  return before[0] != 0 && std::memcmp(before, after, kEntryBytes) != 0;
}

}  // namespace

// The sectors the changed entries in use named, as the image's directory
// may still name them until the commit.
void RawStorage::note_freed(const uint8_t* before, const uint8_t* after) {
  for (int at = 0; at < pc::kSectorBytes; at += kEntryBytes) {
    if (!frees_entry(before + at, after + at)) continue;
    const uint8_t* map = before + at + kEntryMap;
    for (int index = 0; index < kMapBytes * 8; ++index) {
      if (((map[index / 8] >> (index % 8)) & 1) == 0) continue;
      int head = index < kDataSectorsOnSide0 ? 0 : 1;
      int on_side = head == 0 ? index + kFirstDataTrack * pc::kSectorsPerTrack
                              : index - kDataSectorsOnSide0;
      freed_.insert(sector_offset(head, on_side / pc::kSectorsPerTrack,
                                  on_side % pc::kSectorsPerTrack + 1));
    }
  }
}

// A data write over a sector the image's directory may still name waits
// for the commit of the held directory that no longer does.
bool RawStorage::overwrites_freed(uint64_t offset, long length) const {
  if (held_may_free_) return true;
  auto freed = freed_.lower_bound(offset);
  return freed != freed_.end() && *freed < offset + static_cast<uint64_t>(length);
}

RawStorage::RawStorage(host::Handle file, host::FileKind kind,
                       pc::BlockDeviceKind device, uint64_t size, SectorOrder order)
    : file_(file), kind_(kind), device_(device), size_(size), order_(order) {}

uint64_t RawStorage::sector_offset(int head, int track, int sector) const {
  return order_offset(order_, head, track, sector);
}

bool RawStorage::is_directory_track(int head, int track) const {
  return head == 0 && track < directory_tracks_;
}

RawStorage::~RawStorage() { host::close_file(file_); }

// A floppy drive's disk taken out fails a transfer as a bad sector would.
bool RawStorage::lost_disk() const {
  return device_ != pc::BlockDeviceKind::kLinear && pc::floppy_disk_absent(file_);
}

int RawStorage::failed_transfer_status(bool writing) const {
  int error = errno;
  if (host::is_no_medium(error) || lost_disk()) return pc::kStatusNoDisk;
  if (!writing) return pc::kStatusBadCrc;
  if (error == EROFS) return pc::kStatusWriteProtected;
  return pc::kStatusWriteFault;
}

bool RawStorage::is_cached() const {
  return kind_ == host::FileKind::kRegular && device_ == pc::BlockDeviceKind::kLinear;
}

bool RawStorage::load_piece(size_t piece) {
  if (piece < pieces_.size() && !pieces_[piece].empty()) return true;
  if (piece >= pieces_.size()) pieces_.resize(piece + 1);
  std::vector<uint8_t> bytes(kPieceBytes);
  long got = host::read_at(file_, bytes.data(), kPieceBytes, uint64_t{piece} * kPieceBytes);
  if (got < 0) return false;
  bytes.resize(static_cast<size_t>(got));
  // An empty piece (past the end) is read again next time, as the file
  // may have grown.
  pieces_[piece] = std::move(bytes);
  return true;
}

// As host::read_at: the bytes got, short at the end of the image; -1 on an
// error, which a later read tries again. A regular image is read a track
// side at a time and kept: the lock keeps every other run from changing it.
long RawStorage::read_image(uint8_t* data, long length, uint64_t offset) {
  if (!is_cached()) return host::read_at(file_, data, length, offset);
  long done = 0;
  while (done < length) {
    uint64_t at = offset + static_cast<uint64_t>(done);
    size_t piece = static_cast<size_t>(at / kPieceBytes);
    if (!load_piece(piece)) return -1;
    const std::vector<uint8_t>& bytes = pieces_[piece];
    size_t within = static_cast<size_t>(at % kPieceBytes);
    if (within >= bytes.size()) break;
    long part = std::min<long>(length - done, static_cast<long>(bytes.size() - within));
    std::memcpy(data + done, bytes.data() + within, static_cast<size_t>(part));
    done += part;
    if (bytes.size() < static_cast<size_t>(kPieceBytes)) break;
  }
  return done;
}

// What a write changes is read again from the image, not patched in.
void RawStorage::forget_pieces(uint64_t offset, long length) {
  if (length <= 0) return;
  size_t last = static_cast<size_t>((offset + static_cast<uint64_t>(length) - 1) / kPieceBytes);
  for (size_t piece = static_cast<size_t>(offset / kPieceBytes);
       piece <= last && piece < pieces_.size(); ++piece) {
    pieces_[piece].clear();
    pieces_[piece].shrink_to_fit();
  }
}

int RawStorage::read(int head, int track, int sector, int count, uint8_t* buffer) {
  long length = static_cast<long>(count) * pc::kSectorBytes;
  long got = read_image(buffer, length, sector_offset(head, track, sector));
  if (got < 0) return failed_transfer_status(false);
  // Past the end of a short image: never formatted.
  if (got < length) return pc::kStatusSectorNotFound;
  if (is_directory_track(head, track)) see_held(head, track, sector, count, buffer);
  return pc::kStatusOk;
}

void RawStorage::see_held(int head, int track, int sector, int count,
                          uint8_t* buffer) const {
  for (int i = 0; i < count && !held_.empty(); ++i) {
    auto held = held_.find(sector_offset(head, track, sector + i));
    if (held == held_.end()) continue;
    std::memcpy(buffer + i * pc::kSectorBytes, held->second.data(), pc::kSectorBytes);
  }
}

int RawStorage::write(int head, int track, int sector, int count,
                      const uint8_t* buffer) {
  uint64_t offset = sector_offset(head, track, sector);
  long length = static_cast<long>(count) * pc::kSectorBytes;
  // A block device's end is its driver's business.
  if (kind_ == host::FileKind::kRegular && offset + length > size_) {
    return pc::kStatusSectorNotFound;
  }
  // After a failed sync nothing more is written: what it lost cannot be
  // told from what it kept.
  if (sync_failed_) return pc::kStatusWriteFault;
  if (!is_directory_track(head, track)) return write_data(offset, buffer, length);
  // A directory of more than four tracks leaves track 4 sector 1 to the
  // file that begins there: that sector is data.
  if (track == pc::kDirectoryTracks && sector == 1) {
    int status = write_data(offset, buffer, pc::kSectorBytes);
    if (status != pc::kStatusOk || count == 1) return status;
    return hold(head, track, 2, count - 1, buffer + pc::kSectorBytes);
  }
  return hold(head, track, sector, count, buffer);
}

int RawStorage::write_data(uint64_t offset, const uint8_t* data, long length) {
  if (overwrites_freed(offset, length) && !commit_held()) return pc::kStatusWriteFault;
  return write_at(offset, data, length);
}

int RawStorage::hold(int head, int track, int sector, int count,
                     const uint8_t* buffer) {
  for (int i = 0; i < count; ++i) {
    uint64_t offset = sector_offset(head, track, sector + i);
    const uint8_t* after = buffer + i * pc::kSectorBytes;
    auto held = held_.find(offset);
    if (held == held_.end()) {
      std::array<uint8_t, pc::kSectorBytes> before;
      long got = read_image(before.data(), pc::kSectorBytes, offset);
      // An old sector that cannot be read may have named anything.
      if (got != pc::kSectorBytes) held_may_free_ = true;
      held = held_.emplace(offset, before).first;
    }
    note_freed(held->second.data(), after);
    std::memcpy(held->second.data(), after, pc::kSectorBytes);
  }
  return pc::kStatusOk;
}

int RawStorage::write_at(uint64_t offset, const uint8_t* data, long length) {
  forget_pieces(offset, length);
  if (host::write_at(file_, data, length, offset) < 0) {
    return failed_transfer_status(true);
  }
  has_unsynced_writes_ = true;
  if (offset + length > size_) size_ = offset + length;
  return pc::kStatusOk;
}

// A floppy drive formats the track with its own commands first; its sectors
// are then written with the fill byte, past the host's cache, since a cached
// write would first read the sectors around them, which a disk being
// formatted may not have yet. Anything else holds only the Sam layout, which
// the service has checked.
int RawStorage::format_track(int head, int track, const TrackLayout& layout) {
  bool floppy = device_ == pc::BlockDeviceKind::kFloppy;
  if (floppy) {
    int status = pc::format_floppy_track(file_, head, track, &formatting_);
    if (status != pc::kStatusOk) return status;
  }
  alignas(4096) uint8_t track_data[pc::kTrackBytes];
  for (uint8_t& byte : track_data) byte = layout.fill;
  // A directory track is laid down in order, as any directory write is
  // made: after every earlier write, and durable before the next.
  bool directory = is_directory_track(head, track);
  if (!commit_held() || (directory && !sync_writes())) return pc::kStatusWriteFault;
  bool uncached = floppy && pc::set_uncached(file_, true);
  int status = write_at(sector_offset(head, track, 1), track_data, sizeof track_data);
  if (uncached) pc::set_uncached(file_, false);
  if (status == pc::kStatusOk && directory && !sync_writes()) return pc::kStatusWriteFault;
  return status;
}

// A sync that fails may already have dropped the writes it could not make
// (the host marks them clean), so a later sync that succeeds proves nothing
// about them: from then on no write of this run is taken to be durable, and
// no directory track is written to name data that may be lost.
bool RawStorage::sync_writes() {
  if (sync_failed_) return false;
  if (!has_unsynced_writes_) return true;
  if (!host::sync_data(file_)) {
    sync_failed_ = true;
    return false;
  }
  has_unsynced_writes_ = false;
  return true;
}

// The data first, then the held directory sectors: both durable, two syncs
// for any number of files.
bool RawStorage::commit_held() {
  if (held_.empty()) return true;
  if (!sync_writes() || !write_held_span() || !sync_writes()) {
    sync_failed_ = true;
    return false;
  }
  held_.clear();
  freed_.clear();
  held_may_free_ = false;
  return true;
}

// The held sectors go to the image in one host call, the sectors between
// them rewritten with what they hold, so that a commit is one write between
// two syncs however many directory sectors it carries.
bool RawStorage::write_held_span() {
  uint64_t first = held_.begin()->first;
  uint64_t end = held_.rbegin()->first + pc::kSectorBytes;
  std::vector<uint8_t> span(end - first);
  long length = static_cast<long>(span.size());
  if (held_.size() > 1 && read_image(span.data(), length, first) != length) return false;
  for (const auto& [offset, bytes] : held_) {
    std::memcpy(span.data() + (offset - first), bytes.data(), bytes.size());
  }
  forget_pieces(first, length);
  if (host::write_at(file_, span.data(), length, first) < 0) return false;
  has_unsynced_writes_ = true;
  return true;
}

// The driver's format ends once its tracks are written out.
bool RawStorage::commit() {
  bool durable = commit_held() && sync_writes();
  if (formatting_) pc::end_floppy_format(file_, &formatting_);
  return durable;
}

bool RawStorage::holds_file(const char* path) const {
  return host::is_same_file(file_, path);
}

bool RawStorage::may_replace(std::string* reason) const {
  return kind_ == host::FileKind::kRegular && host::may_replace(file_, reason);
}

bool RawStorage::release(host::Handle* file) {
  bool durable = commit();
  *file = file_;
  file_ = host::kNoHandle;
  return durable;
}

}  // namespace storage
