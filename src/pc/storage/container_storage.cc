#include "pc/storage/container_storage.h"

#include <cerrno>

#include "pc/disk_status.h"

namespace storage {

ContainerStorage::ContainerStorage(std::unique_ptr<Container> container,
                                   bool gzip, std::string path,
                                   host::Handle file, int mode, host::Tail tail)
    : container_(std::move(container)),
      gzip_(gzip),
      path_(std::move(path)),
      file_(file),
      mode_(mode),
      tail_(tail) {}

// Closes without committing: changes still pending here are dropped.
ContainerStorage::~ContainerStorage() { host::close_file(file_); }

// A multi-sector request stops at the first sector that fails, as the
// controller does, with the sectors before it moved.
int ContainerStorage::read(int head, int track, int sector, int count,
                           uint8_t* buffer) {
  for (int i = 0; i < count; ++i) {
    int status = container_->read_sector(head, track, sector + i,
                                         buffer + i * pc::kSectorBytes);
    if (status != pc::kStatusOk) return status;
  }
  return pc::kStatusOk;
}

int ContainerStorage::write(int head, int track, int sector, int count,
                            const uint8_t* buffer) {
  for (int i = 0; i < count; ++i) {
    int status = container_->write_sector(head, track, sector + i,
                                          buffer + i * pc::kSectorBytes);
    if (status != pc::kStatusOk) return status;
    // Set per sector, so a request that fails at its third sector still gets the first two
    // committed.
    changed_ = true;
  }
  return pc::kStatusOk;
}

int ContainerStorage::format_track(int head, int track, const TrackLayout& layout) {
  int status = container_->format_track(head, track, layout.address_fields,
                                        layout.count, layout.size_code,
                                        layout.gap, layout.fill);
  if (status != pc::kStatusOk) return status;
  changed_ = true;
  formatting_ = true;
  // Track 3 head 1 is bit 7 with two heads; a side formatted twice counts once.
  formatted_.set(static_cast<size_t>(track * pc::kHeads + head));
  if (formatted_.all()) {
    formatting_ = false;
    formatted_.reset();
  }
  return pc::kStatusOk;
}

bool ContainerStorage::commit() {
  if (!changed_ || formatting_) return true;
  std::vector<uint8_t> bytes = container_->encode();
  if (gzip_) {
    bytes = gzip_bytes(bytes);
    // zlib that fails gives nothing, which must not replace the image.
    if (bytes.empty()) {
      errno = ENOMEM;
      return false;
    }
  }
  if (stuck_error_ != 0) {
    errno = stuck_error_;
    return false;
  }
  host::Handle replaced = file_;
  bool has_tail = tail_.length > 0;
  bool committed =
      host::replace_file(path_, bytes, mode_, &replaced, has_tail ? &tail_ : nullptr);
  int error = errno;
  // A file another run made where there was none is never replaced.
  if (!committed && (error == EEXIST || !host::temporary_left_behind().empty())) {
    stuck_error_ = error;
  }
  if (replaced != file_) {
    // The new file holds the disk, even where its folder's sync then failed.
    host::close_file(file_);
    file_ = replaced;
    tail_.file = file_;  // the new file holds the tail where the old one did
    changed_ = false;
  }
  if (committed) changed_ = false;
  errno = error;
  return committed;
}

bool ContainerStorage::holds_file(const char* path) const {
  return host::is_same_file(file_, path);
}

}  // namespace storage
