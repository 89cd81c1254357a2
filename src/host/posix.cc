// The host layer on a POSIX system.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/system_calls.h"

namespace host {

namespace {

int rename_new_in_one_step(const char* from, const char* to) {
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS) errno = ENOTSUP;
  return -1;
#elif defined(RENAME_EXCL)
  if (::renamex_np(from, to, RENAME_EXCL) == 0) return 0;
  if (errno == EINVAL) errno = ENOTSUP;
  return -1;
#else
  (void)from;
  (void)to;
  errno = ENOTSUP;
  return -1;
#endif
}

// Where fdatasync is missing, fsync does its work.
int data_sync(int file) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0 && !defined(__APPLE__)
  return ::fdatasync(file);
#else
  return ::fsync(file);
#endif
}

const SystemCalls kRealCalls = {::write, ::pwrite, ::fsync, data_sync,
                                ::rename, rename_new_in_one_step, ::link, ::flock};
SystemCalls calls_in_use = kRealCalls;

const SystemCalls& sys() { return calls_in_use; }

}  // namespace

SystemCalls& system_calls() { return calls_in_use; }
const SystemCalls& real_system_calls() { return kRealCalls; }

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

// A folder that cannot be synced (EINVAL: the file system keeps no such
// state) counts as synced. On macOS, F_FULLFSYNC reaches past the drive's
// own cache, as for a file.
bool sync_folder(const std::string& path) {
  int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  int result = -1;
#if defined(__APPLE__)
  result = ::fcntl(folder, F_FULLFSYNC);
#endif
  while (result != 0) {
    result = sys().fsync(folder);
    if (result != 0 && errno != EINTR) break;
  }
  bool synced = result == 0 || errno == EINVAL;
  int error = errno;
  ::close(folder);
  errno = error;
  return synced;
}

// The temporary file being written by replace_file, for the signal handler.
char temporary_path[PATH_MAX + 64];
volatile sig_atomic_t temporary_named = 0;
volatile sig_atomic_t stop_signal = 0;
// A temporary file that could not be removed, for the caller to say.
std::string left_behind;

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
    ::pthread_sigmask(SIG_BLOCK, &set, saved);
  } else {
    ::pthread_sigmask(SIG_SETMASK, saved, nullptr);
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

// A temporary file is named ".NAME.tmp.PID.N" beside the file NAME it will
// replace: hidden, saying what it is for and which run made it, so that a
// later run can tell a leftover of a run that is gone.
std::string temporary_prefix(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + base + ".tmp.";
}

void set_temporary_path(const std::string& path, int attempt) {
  std::snprintf(temporary_path, sizeof temporary_path, "%s%d.%d",
                temporary_prefix(path).c_str(), static_cast<int>(::getpid()), attempt);
}

// A file with no name until it is whole, where the system can make one;
// otherwise one under a temporary name beside the target, named with stop
// signals held back so that the handler knows to remove it. A file with no
// name is named through /proc, so it is made only where /proc is.
Handle make_temporary(const std::string& path, bool* anonymous) {
#ifdef O_TMPFILE
  Handle file = ::access("/proc/self/fd", X_OK) == 0
                    ? ::open(folder_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                    : kNoHandle;
  if (file >= 0) {
    *anonymous = true;
    return file;
  }
#endif
  *anonymous = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    sigset_t saved;
    block_stop_signals(true, &saved);
    set_temporary_path(path, attempt);
    Handle named = ::open(temporary_path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (named >= 0) temporary_named = 1;
    block_stop_signals(false, &saved);
    if (named >= 0) return named;
    if (errno != EEXIST) return kNoHandle;
  }
  return kNoHandle;
}

// Removes the named temporary file; one that cannot be removed is kept in
// left_behind, for the caller to say.
void forget_temporary() {
  if (temporary_named && ::unlink(temporary_path) != 0 && errno != ENOENT) {
    left_behind = temporary_path;
  }
  temporary_named = 0;
}

// Gives the anonymous file a temporary name; with stop signals held back,
// so that the name is either removed or renamed over the target.
bool name_temporary(Handle file, const std::string& path) {
  char from[64];
  std::snprintf(from, sizeof from, "/proc/self/fd/%d", file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    set_temporary_path(path, attempt);
    if (::linkat(AT_FDCWD, from, AT_FDCWD, temporary_path, AT_SYMLINK_FOLLOW) == 0) {
      temporary_named = 1;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Renames from to to only where nothing is at to (EEXIST otherwise);
// ENOTSUP where the system or its file system cannot make that one step.
int rename_without_replacing(const char* from, const char* to) {
  return sys().rename_new(from, to);
}

// Renames from to to only where nothing is at to (EEXIST otherwise): in one
// step where the file system can, else by a hard link, which never replaces
// either; where neither is given (a file system without links), by a look
// and a rename.
bool rename_new(const char* from, const char* to) {
  if (rename_without_replacing(from, to) == 0) return true;
  if (errno != ENOTSUP) return false;
  if (sys().link(from, to) == 0) {
    ::unlink(from);
    return true;
  }
  // EMLINK: no more links can be made (the page's in-memory file system
  // makes none at all).
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) return false;
  struct stat there;
  if (::lstat(to, &there) == 0) {
    errno = EEXIST;
    return false;
  }
  return sys().rename(from, to) == 0;
}

// Gives the whole, durable temporary file path's name: renamed over what is
// there, or with `replace` false renamed only where nothing is (EEXIST
// otherwise). Stop signals are held back meanwhile, so that the temporary
// name is gone at the end either way; the folder is then made durable.
// *renamed says whether path now names the new file, so that a failure of
// the folder's sync (said like any failed write) still leaves the caller
// holding the file that has the disk.
bool give_name(Handle file, bool anonymous, const std::string& path, bool replace,
               RenameOver rename, bool* renamed, bool folder_synced = true) {
  sigset_t saved;
  block_stop_signals(true, &saved);
  bool named = !anonymous || name_temporary(file, path);
  if (named && rename != nullptr) {
    named = rename(temporary_path, path);
  } else if (named) {
    named = replace ? sys().rename(temporary_path, path.c_str()) == 0
                    : rename_new(temporary_path, path.c_str());
    if (named) temporary_named = 0;
  }
  int error = errno;
  forget_temporary();
  block_stop_signals(false, &saved);
  *renamed = named;
  if (!named) {
    errno = error;
    return false;
  }
  // Files named together have their folder made durable once, after all.
  return !folder_synced || sync_folder(path);
}

// The new file is given the old one's owner and group before its bits:
// changing hands clears the set-user and set-group bits.
bool keep_owner(Handle file, Handle old) {
  struct stat was, now;
  if (old == kNoHandle) return true;
  if (::fstat(old, &was) != 0 || ::fstat(file, &now) != 0) return false;
  if (was.st_uid == now.st_uid && was.st_gid == now.st_gid) return true;
  if (::fchown(file, was.st_uid, was.st_gid) == 0) return true;
  errno = EPERM;
  return false;
}

#if defined(__linux__)
// The names of a file's extended attributes, NUL after each; false with
// errno where they cannot be listed. A file system without them has none.
bool attribute_names(Handle file, std::vector<char>* names) {
  for (;;) {
    ssize_t length = ::flistxattr(file, nullptr, 0);
    if (length < 0 && (errno == ENOTSUP || errno == ENOSYS)) length = 0;
    if (length < 0) return false;
    names->resize(static_cast<size_t>(length));
    if (length == 0) return true;
    length = ::flistxattr(file, names->data(), names->size());
    if (length >= 0) {
      names->resize(static_cast<size_t>(length));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: listed again
  }
}

bool copy_attribute(Handle from, Handle to, const char* name) {
  ssize_t length = ::fgetxattr(from, name, nullptr, 0);
  if (length < 0) return errno == ENODATA;  // gone meanwhile
  std::vector<char> value(static_cast<size_t>(length) + 1);
  length = ::fgetxattr(from, name, value.data(), value.size());
  if (length < 0) return false;
  if (::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) == 0) return true;
  // A label the system gives every new file (security.*) may be one the
  // user cannot set, and the new file have it already.
  int error = errno;
  std::vector<char> now(value.size());
  bool same = ::fgetxattr(to, name, now.data(), now.size()) == length &&
              std::memcmp(now.data(), value.data(), static_cast<size_t>(length)) == 0;
  errno = error;
  return same;
}
#endif

// The new file gets exactly the old one's extended attributes, its ACLs
// among them (system.posix_acl_access): each copied, and an ACL that the
// folder's default gave the new file, which the old one did not have,
// taken off. False, with errno, where one cannot be copied.
bool keep_attributes(Handle file, Handle old) {
#if defined(__linux__)
  if (old == kNoHandle) return true;
  std::vector<char> names;
  if (!attribute_names(old, &names)) return false;
  bool has_acl = false;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (std::strcmp(name, "system.posix_acl_access") == 0) has_acl = true;
    if (!copy_attribute(old, file, name)) return false;
  }
  if (!has_acl && ::fremovexattr(file, "system.posix_acl_access") != 0 &&
      errno != ENODATA && errno != ENOTSUP) {
    return false;
  }
#else
  (void)file;
  (void)old;
#endif
  return true;
}

// True unless the file has an attribute that only root may set (trusted.*)
// and this run is not root.
bool attributes_kept(Handle file, std::string* reason) {
#if defined(__linux__)
  std::vector<char> names;
  if (!attribute_names(file, &names)) {
    *reason = "whose extended attributes cannot be read (" + error_text(errno) + ")";
    return false;
  }
  if (::geteuid() == 0) return true;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    std::string name = names.data() + at;
    if (name.compare(0, 8, "trusted.") == 0) {
      *reason = "with the extended attribute " + name +
                ", which the new file a commit writes could not keep";
      return false;
    }
  }
#else
  (void)file;
  (void)reason;
#endif
  return true;
}

bool in_groups(gid_t group) {
  if (group == ::getegid()) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == group) return true;
  }
  return false;
}

// A leftover is ".NAME.tmp.PID.N" whose run is gone and which no run holds
// locked (a run locks its temporary file before naming it).
bool is_leftover(const std::string& folder, const std::string& name,
                 const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const char* rest = name.c_str() + prefix.size();
  char* end = nullptr;
  long pid = std::strtol(rest, &end, 10);
  if (end == rest || *end != '.' || pid <= 0 || pid == ::getpid()) return false;
  const char* attempt = end + 1;
  std::strtol(attempt, &end, 10);
  if (end == attempt || *end != '\0') return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return false;
  Handle file = ::open((folder + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  struct stat info;
  bool gone = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) &&
              ::flock(file, LOCK_EX | LOCK_NB) == 0;
  ::close(file);
  return gone;
}

// macOS's fsync leaves the data in the drive's own cache; F_FULLFSYNC asks
// the drive to write it out. Where fdatasync is missing, fsync does its work.
int sync_once(Handle file) {
#if defined(__APPLE__)
  if (::fcntl(file, F_FULLFSYNC) == 0) return 0;
  return sys().fsync(file);
#else
  return sys().fdatasync(file);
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
    ssize_t put = sys().pwrite(file, static_cast<const uint8_t*>(data) + done,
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
    ssize_t put = sys().write(file, static_cast<const uint8_t*>(data) + done,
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

bool still_named(Handle file, const std::string& path, std::string* reason) {
  struct stat info;
  if (::fstat(file, &info) != 0) {
    *reason = error_text(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) return true;
  std::string target = resolve_links(path);
  if (info.st_nlink == 0) {
    *reason = "deleted or replaced since it was opened through this path";
  } else if (!is_same_file(file, target.c_str())) {
    *reason = "its path leads to " + target + ", which is not the file it opened";
  } else {
    return true;
  }
  return false;
}

namespace {

int set_range_lock(Handle file, int command, short type) {
  struct flock range;
  std::memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end, however far the file grows
  int result;
  do {
    result = ::fcntl(file, command, &range);
  } while (result != 0 && errno == EINTR);
  return result;
}

Lock lock_for(int result) {
  if (result == 0) return Lock::kHeld;
  return errno == EAGAIN || errno == EACCES || errno == EWOULDBLOCK ? Lock::kBusy
                                                                     : Lock::kNotGiven;
}

// A write lock needs a file open for writing: a file open only for reading
// takes a read lock, which still keeps out every run that writes.
Lock take_range_lock(Handle file, bool shared, int* command) {
  int flags = ::fcntl(file, F_GETFL);
  short type = shared || (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) ? F_RDLCK : F_WRLCK;
#ifdef F_OFD_SETLK
  *command = F_OFD_SETLK;
  if (set_range_lock(file, F_OFD_SETLK, type) == 0) return Lock::kHeld;
  if (errno != EINVAL) return lock_for(-1);  // EINVAL: a kernel without them
#endif
  *command = F_SETLK;
  return lock_for(set_range_lock(file, F_SETLK, type));
}

Lock take_flock(Handle file, bool shared) {
  int result;
  do {
    result = sys().flock(file, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return lock_for(result);
}

}  // namespace

Lock try_lock(Handle file, bool shared) {
  int command = 0;
  Lock range = take_range_lock(file, shared, &command);
  if (range == Lock::kBusy) return Lock::kBusy;
  Lock whole = take_flock(file, shared);
  if (whole == Lock::kBusy && range == Lock::kHeld) set_range_lock(file, command, F_UNLCK);
  if (whole == Lock::kBusy) return Lock::kBusy;
  return range == Lock::kHeld || whole == Lock::kHeld ? Lock::kHeld : Lock::kNotGiven;
}

bool typed_file_name(const std::string& typed, std::string* host_name) {
  *host_name = typed;
  return true;
}

std::string resolve_links(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  // A link to nothing is followed by hand, link by link, to where it leads.
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) return at;
    target[length] = '\0';
    size_t slash = at.rfind('/');
    at = target[0] == '/' || slash == std::string::npos
             ? std::string(target)
             : at.substr(0, slash + 1) + target;
  }
  return path;  // a loop of links
}

bool folder_takes_new_files(const std::string& path) {
  return ::access(folder_of(path).c_str(), W_OK | X_OK) == 0;
}

bool replace_file(const std::string& path, const std::vector<uint8_t>& bytes,
                  int mode, Handle* replaced, const Tail* tail, RenameOver rename) {
  left_behind.clear();
  bool anonymous = false;
  Handle file = make_temporary(path, &anonymous);
  if (file < 0) return false;
  // A new file under a temporary name is no other run's: only a lock the
  // file system cannot give is left out. Its bits come before its
  // attributes: an access ACL sets the group bits to its mask.
  bool written = try_lock(file) != Lock::kBusy && keep_owner(file, *replaced) &&
                 ::fchmod(file, new_file_mode(mode)) == 0 &&
                 keep_attributes(file, *replaced) && write_whole(file, bytes) &&
                 (tail == nullptr ||
                  copy_bytes(tail->file, tail->offset, tail->length, file, bytes.size())) &&
                 sync_data(file);
  // Where there was no file, one that another run made meanwhile is kept.
  bool renamed = false;
  bool named = written &&
               give_name(file, anonymous, path, *replaced != kNoHandle, rename, &renamed);
  int error = errno;
  if (!renamed) {
    ::close(file);
    if (!written) forget_temporary();
  } else {
    *replaced = file;
  }
  errno = error;
  return named;
}

// Where no rename can refuse to replace (a file system without the call),
// the file is made under its own name, exclusively, and written there; a
// second stop signal meanwhile removes it, as it would a temporary file.
bool create_exclusively(const std::string& path, const std::string& bytes) {
  if (path.size() >= sizeof temporary_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  sigset_t saved;
  block_stop_signals(true, &saved);
  Handle file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file >= 0) {
    std::snprintf(temporary_path, sizeof temporary_path, "%s", path.c_str());
    temporary_named = 1;
  }
  block_stop_signals(false, &saved);
  if (file < 0) return false;
  bool written = write_all(file, bytes.data(), static_cast<long>(bytes.size())) &&
                 sync_data(file);
  int error = errno;
  ::close(file);
  block_stop_signals(true, &saved);
  if (written) temporary_named = 0;
  forget_temporary();
  block_stop_signals(false, &saved);
  if (!written) {
    errno = error;
    return false;
  }
  return sync_folder(path);
}

bool write_new_file(const std::string& path, const std::string& bytes, bool replace) {
  left_behind.clear();
  bool anonymous = false;
  Handle file = make_temporary(path, &anonymous);
  if (file < 0) return false;
  bool renamed = false;
  bool written = ::fchmod(file, new_file_mode(-1)) == 0 &&
                 write_all(file, bytes.data(), static_cast<long>(bytes.size())) &&
                 sync_data(file) && give_name(file, anonymous, path, replace, nullptr, &renamed);
  int error = errno;
  ::close(file);
  forget_temporary();
  if (!written && error == ENOTSUP && !replace) return create_exclusively(path, bytes);
  errno = error;
  return written;
}

namespace {

// Files open at once in a batch, well below the usual limit of 1024.
constexpr size_t kFilesAtOnce = 256;

// Makes the open files durable: on Linux one sync of each file system they
// lie on, else one sync a file.
bool sync_together(const std::vector<Handle>& files) {
  std::set<dev_t> synced;
  for (Handle file : files) {
    if (file < 0) continue;
#if defined(__linux__)
    struct stat info;
    if (::fstat(file, &info) != 0) return false;
    if (!synced.insert(info.st_dev).second) continue;
    if (::syncfs(file) != 0) return false;
#else
    if (!sync_data(file)) return false;
#endif
  }
  return true;
}

// A file without a name written whole, or kNoHandle with errno; where the
// system gives no such file, the whole write_new_file is done at once and
// *done says so.
Handle write_unnamed(const NewFile& wanted, bool* done) {
  *done = false;
  bool anonymous = false;
  Handle file = make_temporary(wanted.path, &anonymous);
  if (file < 0) return kNoHandle;
  if (!anonymous) {
    ::close(file);
    forget_temporary();
    *done = write_new_file(wanted.path, wanted.bytes, wanted.replace);
    return kNoHandle;
  }
  if (::fchmod(file, new_file_mode(-1)) == 0 &&
      write_all(file, wanted.bytes.data(), static_cast<long>(wanted.bytes.size()))) {
    return file;
  }
  int error = errno;
  ::close(file);
  errno = error;
  return kNoHandle;
}

void write_batch(const std::vector<NewFile>& files, size_t from, size_t to,
                 std::vector<int>& errors) {
  std::vector<Handle> open(to - from, kNoHandle);
  for (size_t i = from; i < to; ++i) {
    bool done = false;
    open[i - from] = write_unnamed(files[i], &done);
    if (open[i - from] < 0 && !done) errors[i] = errno;
  }
  bool synced = sync_together(open);
  int sync_error = errno;
  std::vector<std::string> folders_named;
  for (size_t i = from; i < to; ++i) {
    Handle file = open[i - from];
    if (file < 0) continue;
    const NewFile& wanted = files[i];
    bool renamed = false;
    bool named =
        synced && give_name(file, true, wanted.path, wanted.replace, nullptr, &renamed, false);
    int error = synced ? errno : sync_error;
    ::close(file);
    if (!named && synced && error == ENOTSUP && !wanted.replace) {
      named = create_exclusively(wanted.path, wanted.bytes);
      error = errno;
    }
    if (!named) errors[i] = error;
    if (named) folders_named.push_back(folder_of(wanted.path));
  }
  std::set<std::string> folders(folders_named.begin(), folders_named.end());
  for (const std::string& folder : folders) {
    if (sync_folder(folder + "/.")) continue;
    int error = errno;
    for (size_t i = from; i < to; ++i) {
      if (errors[i] == 0 && !files[i].replace && folder_of(files[i].path) == folder) {
        errors[i] = error;
      }
    }
  }
}

}  // namespace

std::vector<int> write_new_files(const std::vector<NewFile>& files) {
  left_behind.clear();
  std::vector<int> errors(files.size(), 0);
  for (size_t from = 0; from < files.size(); from += kFilesAtOnce) {
    write_batch(files, from, std::min(files.size(), from + kFilesAtOnce), errors);
  }
  return errors;
}

bool may_replace(Handle file, std::string* reason) {
  struct stat info;
  if (::fstat(file, &info) != 0) {
    *reason = error_text(errno);
    return false;
  }
  if (info.st_nlink > 1) {
    *reason = "with " + std::to_string(info.st_nlink) +
              " hard links, which the new file a commit writes would split";
  } else if (::geteuid() != 0 && info.st_uid != ::geteuid()) {
    *reason = "owned by another user, which the new file a commit writes could not be";
  } else if (::geteuid() != 0 && !in_groups(info.st_gid)) {
    *reason = "of a group this user is not in, which the new file a commit writes could not keep";
  } else if (S_ISREG(info.st_mode)) {
    return attributes_kept(file, reason);
  } else {
    return true;
  }
  return false;
}

std::string temporary_left_behind() { return left_behind; }

int remove_leftover_temporaries(const std::string& path, std::string* failure) {
  std::string prefix = temporary_prefix(path);
  size_t slash = prefix.rfind('/');
  std::string folder = slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
  std::string name_prefix = prefix.substr(folder.size());
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  while (struct dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (!is_leftover(folder, name, name_prefix)) continue;
    if (::unlink((folder + name).c_str()) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      *failure = folder + name + ": " + error_text(errno);
    }
  }
  ::closedir(listing);
  return removed;
}

bool path_exists(const std::string& path, bool follow_links, bool* folder) {
  struct stat info;
  int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return false;
  if (folder != nullptr) *folder = S_ISDIR(info.st_mode);
  return true;
}

bool make_folder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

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

void protect_standard_descriptors(bool closed_output_fails) {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    bool read_only = descriptor == 0 || (descriptor == 1 && closed_output_fails);
    int null_device = ::open("/dev/null", read_only ? O_RDONLY : O_WRONLY);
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
  // A write past the file size limit then fails (EFBIG) and is reported,
  // instead of ending the run without a word.
  ::signal(SIGXFSZ, SIG_IGN);
}

int stop_requested() { return stop_signal; }

namespace {

volatile sig_atomic_t pipe_broken = 0;

void on_broken_pipe(int) { pipe_broken = 1; }

}  // namespace

void catch_broken_pipe() {
  struct sigaction action;
  if (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_DFL) return;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_broken_pipe;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

bool output_pipe_broken() { return pipe_broken != 0; }

void end_by_broken_pipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);
}

}  // namespace host
