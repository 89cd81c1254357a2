// The host layer on a POSIX system.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace host {

namespace {

bool clear_nonblocking(Handle file) {
  int flags = ::fcntl(file, F_GETFL);
  return flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

Handle refuse(Handle file, int error) {
  ::close(file);
  errno = error;
  return kNoHandle;
}

// A block device opened without blocking skips its driver's checks: a floppy
// drive then opens with no disk in it, and read-write on a write-protected
// disk. Once the path is known to be no FIFO it is opened again, blocking.
Handle reopen_block_device(Handle file, const char* path, int flags,
                           dev_t device) {
  ::close(file);
  file = ::open(path, flags | O_CLOEXEC);
  if (file < 0) return kNoHandle;
  struct stat info;
  if (::fstat(file, &info) != 0 || !S_ISBLK(info.st_mode) ||
      info.st_rdev != device) {
    return refuse(file, ENODEV);
  }
  return file;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool sync_folder(const std::string& path) {
  int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool synced = ::fsync(folder) == 0 || errno == EINVAL;
  ::close(folder);
  return synced;
}

// The temporary file being written by replace_file, for the signal handler.
char temporary_path[PATH_MAX + 32];
volatile sig_atomic_t temporary_named = 0;
volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal_number) {
  if (stop_signal != 0) {
    if (temporary_named) ::unlink(temporary_path);
    ::_exit(128 + signal_number);
  }
  stop_signal = signal_number;
}

void block_stop_signals(bool blocked, sigset_t* saved) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (blocked) {
    ::sigprocmask(SIG_BLOCK, &set, saved);
  } else {
    ::sigprocmask(SIG_SETMASK, saved, nullptr);
  }
}

bool write_whole(Handle file, const std::vector<uint8_t>& bytes) {
  return write_at(file, bytes.data(), static_cast<long>(bytes.size()), 0) ==
         static_cast<long>(bytes.size());
}

// A new file gets what the creation mask leaves of 0666.
mode_t new_file_mode(int mode) {
  if (mode >= 0) return static_cast<mode_t>(mode & 07777);
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A file with no name until it is whole, where the system can make one;
// otherwise one under a unique temporary name beside the target. A file
// with no name is named through /proc, so it is made only where /proc is.
Handle make_temporary(const std::string& path, int mode, bool* anonymous) {
#ifdef O_TMPFILE
  Handle file = ::access("/proc/self/fd", X_OK) == 0
                    ? ::open(folder_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                    : kNoHandle;
  if (file >= 0) {
    *anonymous = true;
    ::fchmod(file, new_file_mode(mode));
    return file;
  }
#endif
  *anonymous = false;
  std::snprintf(temporary_path, sizeof temporary_path, "%s.XXXXXX", path.c_str());
  sigset_t saved;
  block_stop_signals(true, &saved);
  Handle named = ::mkstemp(temporary_path);
  if (named >= 0) temporary_named = 1;
  block_stop_signals(false, &saved);
  if (named >= 0) ::fchmod(named, new_file_mode(mode));
  return named;
}

void forget_temporary() {
  if (temporary_named) ::unlink(temporary_path);
  temporary_named = 0;
}

// Gives the anonymous file a temporary name; with stop signals held back,
// so that the name is either removed or renamed over the target.
bool name_temporary(Handle file, const std::string& path) {
  char from[64];
  std::snprintf(from, sizeof from, "/proc/self/fd/%d", file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temporary_path, sizeof temporary_path, "%s.%d.%d",
                  path.c_str(), static_cast<int>(::getpid()), attempt);
    if (::linkat(AT_FDCWD, from, AT_FDCWD, temporary_path, AT_SYMLINK_FOLLOW) == 0) {
      temporary_named = 1;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives the whole, durable temporary file path's name: renamed over what is
// there, or with `replace` false linked only where nothing is (EEXIST
// otherwise). Stop signals are held back meanwhile, so that the temporary
// name is gone at the end either way; the folder is then made durable.
bool give_name(Handle file, bool anonymous, const std::string& path, bool replace) {
  sigset_t saved;
  block_stop_signals(true, &saved);
  bool named = !anonymous || name_temporary(file, path);
  if (named && replace) {
    named = ::rename(temporary_path, path.c_str()) == 0;
    if (named) temporary_named = 0;
  } else if (named) {
    named = ::link(temporary_path, path.c_str()) == 0;
  }
  int error = errno;
  forget_temporary();
  block_stop_signals(false, &saved);
  if (!named) {
    errno = error;
    return false;
  }
  sync_folder(path);
  return true;
}

// macOS's fsync leaves the data in the drive's own cache; F_FULLFSYNC asks
// the drive to write it out. Where fdatasync is missing, fsync does its work.
int sync_once(Handle file) {
#if defined(__APPLE__)
  if (::fcntl(file, F_FULLFSYNC) == 0) return 0;
  return ::fsync(file);
#elif defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  return ::fdatasync(file);
#else
  return ::fsync(file);
#endif
}

}  // namespace

Handle open_disk(const char* path, Access access, FileKind* kind, bool create) {
  int flags = access == Access::kReadWrite ? O_RDWR : O_RDONLY;
  if (create) flags |= O_CREAT;
  Handle file = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (file < 0) return kNoHandle;
  struct stat info;
  if (::fstat(file, &info) != 0) return refuse(file, errno);
  if (S_ISBLK(info.st_mode)) {
    *kind = FileKind::kBlockDevice;
    return reopen_block_device(file, path, flags & ~O_CREAT, info.st_rdev);
  }
  if (!S_ISREG(info.st_mode)) {
    return refuse(file, S_ISDIR(info.st_mode) ? EISDIR : ENODEV);
  }
  if (!clear_nonblocking(file)) return refuse(file, errno);
  *kind = FileKind::kRegular;
  return file;
}

Handle open_for_reading(const char* path, uint64_t* size) {
  Handle file = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return kNoHandle;
  struct stat info;
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) ||
      !clear_nonblocking(file)) {
    return refuse(file, ENODEV);
  }
  *size = static_cast<uint64_t>(info.st_size);
  return file;
}

Handle create_for_writing(const char* path, Handle refused) {
  struct stat link;
  // A link to an existing file is followed; one to nothing is refused.
  if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
    struct stat target;
    if (::stat(path, &target) != 0) {
      errno = ENOENT;
      return kNoHandle;
    }
  }
  if (refused != kNoHandle && is_same_file(refused, path)) {
    errno = EBUSY;
    return kNoHandle;
  }
  Handle file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC,
                       0666);
  if (file < 0) return kNoHandle;
  if (!clear_nonblocking(file)) return refuse(file, errno);
  return file;
}

void close_file(Handle file) {
  if (file >= 0) ::close(file);
}

std::FILE* stream_for(Handle file, const char* mode) {
  std::FILE* stream = ::fdopen(file, mode);
  if (stream == nullptr) ::close(file);
  return stream;
}

long read_at(Handle file, void* data, long length, uint64_t offset) {
  long done = 0;
  while (done < length) {
    ssize_t got = ::pread(file, static_cast<uint8_t*>(data) + done,
                          static_cast<size_t>(length - done),
                          static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

long write_at(Handle file, const void* data, long length, uint64_t offset) {
  long done = 0;
  while (done < length) {
    ssize_t put = ::pwrite(file, static_cast<const uint8_t*>(data) + done,
                           static_cast<size_t>(length - done),
                           static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return -1;
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += put;
  }
  return done;
}

bool read_all(Handle file, void* data, long length, long* got) {
  long done = 0;
  while (done < length) {
    ssize_t part = ::read(file, static_cast<uint8_t*>(data) + done,
                          static_cast<size_t>(length - done));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) {
      *got = done;
      return false;
    }
    if (part == 0) break;
    done += part;
  }
  *got = done;
  return true;
}

bool write_all(Handle file, const void* data, long length) {
  long done = 0;
  while (done < length) {
    ssize_t put = ::write(file, static_cast<const uint8_t*>(data) + done,
                          static_cast<size_t>(length - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

bool file_size(Handle file, uint64_t* size) {
  struct stat info;
  if (::fstat(file, &info) != 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool sync_data(Handle file) {
  while (sync_once(file) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool is_same_file(Handle file, const char* path) {
  struct stat open_file, named;
  if (file < 0 || ::fstat(file, &open_file) != 0 || ::stat(path, &named) != 0) {
    return false;
  }
  if (S_ISBLK(open_file.st_mode) && S_ISBLK(named.st_mode)) {
    return open_file.st_rdev == named.st_rdev;
  }
  return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

bool try_lock(Handle file) {
  while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks cannot be shared safely either way.
    return errno != EWOULDBLOCK;
  }
  return true;
}

std::string resolve_links(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

bool folder_takes_new_files(const std::string& path) {
  return ::access(folder_of(path).c_str(), W_OK | X_OK) == 0;
}

bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes,
                  int mode, Handle* replaced) {
  bool anonymous = false;
  Handle file = make_temporary(path, mode, &anonymous);
  if (file < 0) return false;
  if (!(try_lock(file) && write_whole(file, bytes) && sync_data(file) &&
        give_name(file, anonymous, path, true))) {
    int error = errno;
    ::close(file);
    errno = error;
    return false;
  }
  *replaced = file;
  return true;
}

bool write_new_file(const std::string& path, const std::string& bytes, bool replace) {
  bool anonymous = false;
  Handle file = make_temporary(path, -1, &anonymous);
  if (file < 0) return false;
  bool written = write_all(file, bytes.data(), static_cast<long>(bytes.size())) &&
                 sync_data(file) && give_name(file, anonymous, path, replace);
  int error = errno;
  ::close(file);
  errno = error;
  return written;
}

bool path_exists(const std::string& path, bool follow_links, bool* folder) {
  struct stat info;
  int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return false;
  if (folder != nullptr) *folder = S_ISDIR(info.st_mode);
  return true;
}

bool is_replaceable_file(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool is_reserved_in_file_name(unsigned char) { return false; }

int terminal_columns() {
  struct winsize size;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int permission_bits(Handle file) {
  struct stat info;
  if (::fstat(file, &info) != 0) return 0666;
  return static_cast<int>(info.st_mode & 07777);
}

std::string error_text(int error) { return std::strerror(error); }

bool is_no_medium(int error) {
#ifdef ENOMEDIUM
  if (error == ENOMEDIUM) return true;
#endif
  return error == ENXIO || error == ENODEV;
}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::string environment_variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string default_drive0() { return "/dev/fd0"; }

void pause_briefly() {
  struct timespec tenth = {0, 100 * 1000 * 1000};
  ::nanosleep(&tenth, nullptr);
}

void protect_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    int null_device = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (null_device >= 0 && null_device != descriptor) {
      ::dup2(null_device, descriptor);
      ::close(null_device);
    }
  }
}

void catch_stop_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

int stop_requested() { return stop_signal; }

}  // namespace host
