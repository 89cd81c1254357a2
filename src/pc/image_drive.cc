#include "pc/image_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pc/disk_status.h"

namespace pc {

namespace {

// The geometry the drive holds: the Sam layout.
constexpr int kTracks = 80;
constexpr int kHeads = 2;
constexpr int kSectorsPerTrack = 10;
constexpr int kSectorBytes = 512;
constexpr int kSizeCode512 = 2;
constexpr int kDirectoryTracks = 4;  // side 0, tracks 0..3

constexpr int kAddressFieldBytes = 4;
constexpr int kDiskType720k = 0x04;

long sector_offset(int head, int track, int sector) {
  return ((static_cast<long>(track) * kHeads + head) * kSectorsPerTrack +
          sector - 1) *
         kSectorBytes;
}

bool is_no_medium(int error) {
  return error == ENOMEDIUM || error == ENXIO || error == ENODEV;
}

// A block device opened without blocking skips its driver's checks: a floppy
// drive then opens with no disk in it, and read-write on a write-protected
// disk. Once the path is known to be no FIFO it is opened again, blocking,
// so that the driver says ENXIO or EROFS.
int reopen_block_device(int fd, const char* path, int flags, dev_t device) {
  ::close(fd);
  fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISBLK(info.st_mode) ||
      info.st_rdev != device) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

// Opens without blocking (a FIFO named as drive 0 must not hang the run) and
// keeps only what can hold a disk: a regular file or a block device.
int open_disk(const char* path, int flags, bool* is_block_device) {
  int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 ||
      !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
    ::close(fd);
    errno = ENODEV;
    return -1;
  }
  if (S_ISBLK(info.st_mode)) {
    *is_block_device = true;
    return reopen_block_device(fd, path, flags, info.st_rdev);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *is_block_device = false;
  return fd;
}

bool sync_fd(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void make_host_drive0_durable() { host_drive0().make_durable(); }

}  // namespace

ImageDrive::ImageDrive(std::string path, MissingPath missing)
    : path_(std::move(path)), missing_(missing) {}

void ImageDrive::open_drive() {
  fd_ = open_disk(path_.c_str(), O_RDWR, &is_block_device_);
  if (fd_ >= 0) {
    state_ = State::kReadWrite;
    if (is_block_device_) open_block_device();
    return;
  }
  int error = errno;
  if (error == EACCES || error == EROFS || error == EPERM) {
    fd_ = open_disk(path_.c_str(), O_RDONLY, &is_block_device_);
    state_ = fd_ >= 0 ? State::kReadOnly : State::kNoDrive;
    if (fd_ >= 0 && is_block_device_) open_block_device();
    return;
  }
  if (error == ENOENT && missing_ == MissingPath::kBlankDisk) {
    state_ = State::kBlank;
    return;
  }
  state_ = State::kNoDrive;
}

void ImageDrive::open_block_device() {
  device_kind_ = prepare_block_device(fd_, path_);
  if (device_kind_ == BlockDeviceKind::kFloppyWithoutDisk) {
    ::close(fd_);
    fd_ = -1;
    state_ = State::kNoDrive;
  }
}

// A floppy drive's disk taken out fails a transfer as a bad sector would.
bool ImageDrive::lost_disk() {
  return device_kind_ != BlockDeviceKind::kLinear && floppy_disk_absent(fd_);
}

void ImageDrive::disk_service(Registers& regs) {
  if (state_ == State::kUnopened) open_drive();
  regs.ah = static_cast<uint8_t>(request(regs));
}

int ImageDrive::request(const Registers& regs) {
  int function = regs.ah;
  bool moves_data = function == kFunctionRead || function == kFunctionWrite;
  bool writes = function == kFunctionWrite || function == kFunctionFormat;
  if (state_ == State::kNoDrive) return kStatusNoDisk;
  if (state_ == State::kBlank && moves_data) return kStatusNoDisk;
  if (state_ == State::kReadOnly && writes) return kStatusWriteProtected;
  if (regs.dl != 0) return kStatusNoDisk;
  bool needs_sam_layout = moves_data || function == kFunctionFormat ||
                          function == kFunctionSetMediaType;
  if (device_kind_ == BlockDeviceKind::kFloppyOtherLayout && needs_sam_layout) {
    return kStatusUnsupportedTrack;
  }

  int track = regs.ch + 256 * (regs.cl >> 6);
  int sector = regs.cl & 0x3F;
  int head = regs.dh;
  switch (function) {
    case kFunctionReset:
      make_durable();
      return kStatusOk;
    case kFunctionRead:
    case kFunctionWrite:
      return transfer(function, head, track, sector, regs.al, regs.buffer);
    case kFunctionFormat:
      return format_track(head, track, regs.buffer);
    case kFunctionSetDiskType:
      return regs.al == kDiskType720k ? kStatusOk : kStatusBadCommand;
    case kFunctionSetMediaType: {
      bool sam_geometry =
          sector == kSectorsPerTrack && (track == kTracks - 1 || track == kTracks);
      return sam_geometry ? kStatusOk : kStatusUnsupportedTrack;
    }
    default:
      return kStatusBadCommand;
  }
}

int ImageDrive::transfer(int function, int head, int track, int sector,
                         int count, uint8_t* buffer) {
  if (head >= kHeads || track >= kTracks || sector == 0 ||
      sector > kSectorsPerTrack || count == 0 ||
      sector + count - 1 > kSectorsPerTrack) {
    return kStatusSectorNotFound;
  }
  long offset = sector_offset(head, track, sector);
  long length = static_cast<long>(count) * kSectorBytes;
  if (function == kFunctionWrite) {
    if (!fits_in_image(offset, length)) return kStatusSectorNotFound;
    return write_at(offset, buffer, length,
                    head == 0 && track < kDirectoryTracks);
  }
  long done = 0;
  while (done < length) {
    ssize_t got = ::pread(fd_, buffer + done, length - done, offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (is_no_medium(errno) || lost_disk())) return kStatusNoDisk;
    if (got < 0) return kStatusBadCrc;
    if (got == 0) return kStatusSectorNotFound;  // past the end of the image
    done += got;
  }
  return kStatusOk;
}

// A sector past the end of a short image was never formatted. A block
// device's end is its driver's business.
bool ImageDrive::fits_in_image(long offset, long length) {
  if (is_block_device_) return true;
  struct stat info;
  if (::fstat(fd_, &info) != 0) return false;
  return offset + length <= info.st_size;
}

int ImageDrive::write_at(long offset, const uint8_t* data, long length,
                         bool directory_track) {
  if (directory_track && has_unsynced_writes_ && !sync_writes()) {
    return kStatusWriteFault;
  }
  long done = 0;
  while (done < length) {
    ssize_t put = ::pwrite(fd_, data + done, length - done, offset + done);
    if (put < 0 && errno == EINTR) continue;
    int error = put < 0 ? errno : 0;
    if (put < 0 && (is_no_medium(error) || lost_disk())) return kStatusNoDisk;
    if (put < 0 && error == EROFS) return kStatusWriteProtected;
    if (put <= 0) return kStatusWriteFault;
    done += put;
  }
  has_unsynced_writes_ = true;
  if (directory_track && !sync_writes()) return kStatusWriteFault;
  return kStatusOk;
}

// The address fields must name sectors 1..10 of this very track and head,
// in any order, and the table in force must ask for ten 512-byte sectors:
// that is the only layout an image can hold. A floppy drive formats the
// track with its own commands first; its sectors are then written with the
// fill byte of the table, past the host's cache, since a cached write would
// first read the sectors around them, which a disk being formatted may not
// have yet.
int ImageDrive::format_track(int head, int track, const uint8_t* address_fields) {
  const uint8_t* params = get_disk_params_vector();
  if (params[kParamSizeCode] != kSizeCode512 ||
      params[kParamSectorsPerTrack] != kSectorsPerTrack || head >= kHeads ||
      track >= kTracks || address_fields == nullptr) {
    return kStatusUnsupportedTrack;
  }
  bool seen[kSectorsPerTrack + 1] = {};
  for (int i = 0; i < kSectorsPerTrack; ++i) {
    const uint8_t* field = address_fields + i * kAddressFieldBytes;
    int sector = field[2];
    if (field[0] != track || field[1] != head || field[3] != kSizeCode512 ||
        sector < 1 || sector > kSectorsPerTrack || seen[sector]) {
      return kStatusUnsupportedTrack;
    }
    seen[sector] = true;
  }
  bool floppy = device_kind_ == BlockDeviceKind::kFloppy;
  if (floppy) {
    int status = format_floppy_track(fd_, head, track, &formatting_);
    if (status != kStatusOk) return status;
  }
  if (state_ == State::kBlank) {
    fd_ = open_disk(path_.c_str(), O_RDWR | O_CREAT, &is_block_device_);
    if (fd_ < 0) return kStatusNoDisk;
    state_ = State::kReadWrite;
  }
  alignas(4096) uint8_t track_data[kSectorsPerTrack * kSectorBytes];
  for (uint8_t& byte : track_data) byte = params[kParamFillByte];
  bool uncached = floppy && set_uncached(fd_, true);
  int status = write_at(sector_offset(head, track, 1), track_data,
                        sizeof track_data, head == 0 && track < kDirectoryTracks);
  if (uncached) set_uncached(fd_, false);
  return status;
}

// A sync that fails may already have dropped the writes it could not make
// (the host marks them clean), so a later sync that succeeds proves nothing
// about them: from then on no write of this run is taken to be durable, and
// no directory track is written to name data that may be lost.
bool ImageDrive::sync_writes() {
  if (sync_failed_) return false;
  if (fd_ < 0 || !has_unsynced_writes_) return true;
  if (!sync_fd(fd_)) {
    sync_failed_ = true;
    return false;
  }
  has_unsynced_writes_ = false;
  return true;
}

bool ImageDrive::holds_file(const char* path) const {
  struct stat drive, other;
  if (fd_ < 0 || ::fstat(fd_, &drive) != 0 || ::stat(path, &other) != 0) {
    return false;
  }
  if (S_ISBLK(drive.st_mode) && S_ISBLK(other.st_mode)) {
    return drive.st_rdev == other.st_rdev;
  }
  return drive.st_dev == other.st_dev && drive.st_ino == other.st_ino;
}

// The driver's format ends once its tracks are written out, at a reset and
// at every exit.
bool ImageDrive::make_durable() {
  bool durable = sync_writes();
  if (formatting_) end_floppy_format(fd_, &formatting_);
  return durable;
}

ImageDrive& host_drive0() {
  // Never destroyed: exit handlers reach the drive after static destructors
  // would have run.
  static ImageDrive* drive = [] {
    const char* named = std::getenv("ZEDCOPY_DRIVE0");
    ImageDrive* made =
        named != nullptr && named[0] != '\0'
            ? new ImageDrive(named, MissingPath::kBlankDisk)
            : new ImageDrive("/dev/fd0", MissingPath::kNoDrive);
    std::atexit(make_host_drive0_durable);
    return made;
  }();
  return *drive;
}

}  // namespace pc
