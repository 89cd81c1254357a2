// Linux floppy drives, through the floppy driver's commands.
#include "pc/floppy.h"

#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "pc/disk_status.h"

namespace pc {

namespace {

constexpr unsigned kFloppyMajor = 2;
// A floppy node's minor number: the drive in bits 0, 1 and 7, the format in
// bits 2..6, where format 0 is the drive's own node that guesses it.
constexpr unsigned kMinorFormatShift = 2;
constexpr unsigned kMinorFormatMask = 0x1F;

// Opened for ioctls alone: neither read nor write access is asked for, so
// the driver looks neither for a disk nor for its write protection, yet it
// takes the commands that change the drive's settings.
constexpr int kIoctlOnlyAccess = O_ACCMODE;

// The driver's own entry for /dev/fd0u800: 1600 sectors of 512 bytes, 10 a
// track, 2 heads, 80 tracks at 250 kbit/s, sectors numbered from 1.
floppy_struct sam_geometry() {
  floppy_struct geometry = {};
  geometry.size = 1600;
  geometry.sect = 10;
  geometry.head = 2;
  geometry.track = 80;
  geometry.stretch = 0;
  geometry.gap = 0x25;
  geometry.rate = 0x02;
  geometry.spec1 = 0xDF;
  geometry.fmt_gap = 0x2E;
  return geometry;
}

bool is_sam_geometry(const floppy_struct& geometry) {
  return geometry.size == 1600 && geometry.sect == 10 && geometry.head == 2 &&
         geometry.track == 80 &&
         (geometry.stretch & (FD_STRETCH | FD_SWAPSIDES)) == 0 &&
         FD_SECTBASE(&geometry) == 1 && FD_SECTSIZE(&geometry) == 512;
}

bool is_guessing_node(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  unsigned minor_number = minor(info.st_rdev);
  return major(info.st_rdev) == kFloppyMajor &&
         ((minor_number >> kMinorFormatShift) & kMinorFormatMask) == 0;
}

bool ioctl_done(int fd, unsigned long command, void* argument) {
  while (::ioctl(fd, command, argument) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// A disk opened read-only (write-protected) may not have its geometry set
// through that descriptor; a second one opened for ioctls alone may.
bool set_sam_geometry(int fd, const std::string& path) {
  floppy_struct geometry = sam_geometry();
  if (ioctl_done(fd, FDSETPRM, &geometry)) return true;
  if (errno != EPERM) return false;
  int control = ::open(path.c_str(), kIoctlOnlyAccess | O_NONBLOCK | O_CLOEXEC);
  if (control < 0) return false;
  struct stat drive, other;
  bool done = ::fstat(fd, &drive) == 0 && ::fstat(control, &other) == 0 &&
              S_ISBLK(other.st_mode) && other.st_rdev == drive.st_rdev &&
              ioctl_done(control, FDSETPRM, &geometry);
  ::close(control);
  return done;
}

int format_status(int error) {
  switch (error) {
    case EROFS:
      return kStatusWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kStatusNoDisk;
    case EINVAL:  // a track or head the driver's geometry does not hold
      return kStatusUnsupportedTrack;
    default:
      return kStatusWriteFault;
  }
}

}  // namespace

bool floppy_disk_absent(int fd) {
  floppy_drive_struct state;
  if (!ioctl_done(fd, FDPOLLDRVSTAT, &state)) return false;
  // The disk-change line stays active while the drive is empty.
  return (state.flags & (FD_DISK_NEWCHANGE | FD_DISK_CHANGED)) != 0;
}

BlockDeviceKind prepare_block_device(int fd, const std::string& path) {
  if (floppy_disk_absent(fd)) return BlockDeviceKind::kFloppyWithoutDisk;
  floppy_struct geometry;
  bool known = ioctl_done(fd, FDGETPRM, &geometry);
  // Other block devices refuse the floppy driver's commands; the floppy
  // driver answers ENODEV while it has not yet guessed a geometry.
  if (!known && (errno == ENOTTY || errno == EINVAL)) {
    return BlockDeviceKind::kLinear;
  }
  if (known && is_sam_geometry(geometry)) return BlockDeviceKind::kFloppy;
  if (is_guessing_node(fd) && set_sam_geometry(fd, path)) {
    return BlockDeviceKind::kFloppy;
  }
  return BlockDeviceKind::kFloppyOtherLayout;
}

int format_floppy_track(int fd, int head, int track, bool* formatting) {
  if (!*formatting) {
    if (!ioctl_done(fd, FDFMTBEG, nullptr)) return format_status(errno);
    *formatting = true;
  }
  format_descr request = {};
  request.head = static_cast<unsigned>(head);
  request.track = static_cast<unsigned>(track);
  if (!ioctl_done(fd, FDFMTTRK, &request)) return format_status(errno);
  return kStatusOk;
}

void end_floppy_format(int fd, bool* formatting) {
  ioctl_done(fd, FDFMTEND, nullptr);
  *formatting = false;
}

bool set_uncached(int fd, bool uncached) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = uncached ? flags | O_DIRECT : flags & ~O_DIRECT;
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace pc
