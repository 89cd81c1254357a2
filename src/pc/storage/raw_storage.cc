#include "pc/storage/raw_storage.h"

#include <cerrno>

#include "pc/disk_status.h"
#include "pc/geometry.h"

namespace storage {

namespace {

bool is_directory_track(int head, int track) {
  return head == 0 && track < pc::kDirectoryTracks;
}

}  // namespace

RawStorage::RawStorage(host::Handle file, host::FileKind kind,
                       pc::BlockDeviceKind device, uint64_t size, SectorOrder order)
    : file_(file), kind_(kind), device_(device), size_(size), order_(order) {}

uint64_t RawStorage::sector_offset(int head, int track, int sector) const {
  return order_offset(order_, head, track, sector);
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

int RawStorage::read(int head, int track, int sector, int count, uint8_t* buffer) {
  long length = static_cast<long>(count) * pc::kSectorBytes;
  long got = host::read_at(file_, buffer, length, sector_offset(head, track, sector));
  if (got < 0) return failed_transfer_status(false);
  // Past the end of a short image: never formatted.
  if (got < length) return pc::kStatusSectorNotFound;
  return pc::kStatusOk;
}

int RawStorage::write(int head, int track, int sector, int count,
                      const uint8_t* buffer) {
  uint64_t offset = sector_offset(head, track, sector);
  long length = static_cast<long>(count) * pc::kSectorBytes;
  // A block device's end is its driver's business.
  if (kind_ == host::FileKind::kRegular && offset + length > size_) {
    return pc::kStatusSectorNotFound;
  }
  return write_at(offset, buffer, length, is_directory_track(head, track));
}

int RawStorage::write_at(uint64_t offset, const uint8_t* data, long length,
                         bool directory_track) {
  if (directory_track && has_unsynced_writes_ && !sync_writes()) {
    return pc::kStatusWriteFault;
  }
  if (host::write_at(file_, data, length, offset) < 0) {
    return failed_transfer_status(true);
  }
  has_unsynced_writes_ = true;
  if (offset + length > size_) size_ = offset + length;
  if (directory_track && !sync_writes()) return pc::kStatusWriteFault;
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
  bool uncached = floppy && pc::set_uncached(file_, true);
  int status = write_at(sector_offset(head, track, 1), track_data,
                        sizeof track_data, is_directory_track(head, track));
  if (uncached) pc::set_uncached(file_, false);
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

// The driver's format ends once its tracks are written out.
bool RawStorage::commit() {
  bool durable = sync_writes();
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
