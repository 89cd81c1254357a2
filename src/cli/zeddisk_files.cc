#include "cli/zeddisk_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cli/zeddisk_commands.h"
#include "host/host.h"
#include "pc/bios.h"

namespace zeddisk {

namespace {

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Gives the temporary file its name: a hard link, which fails on an existing
// name, unless it may be replaced.
bool publish(const std::string& temporary, const std::string& path, bool force) {
  if (force) return std::rename(temporary.c_str(), path.c_str()) == 0;
  if (::link(temporary.c_str(), path.c_str()) != 0) return false;
  ::unlink(temporary.c_str());
  return true;
}

}  // namespace

bool may_write_host_file(const std::string& path, bool force) {
  if (pc::is_drive0_file(path.c_str())) {
    error(path + ": is the disk image itself");
    return false;
  }
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return true;
  if (!force) {
    error(path + ": exists (--force overwrites it)");
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error(path + ": is a folder");
    return false;
  }
  return true;
}

bool write_host_file(const std::string& path, const std::string& bytes, bool force) {
  std::string temporary = folder_of(path) + ".zeddisk-XXXXXX";
  int file = ::mkstemp(&temporary[0]);
  if (file < 0) {
    error(path + ": " + host::error_text(errno));
    return false;
  }
  ::fchmod(file, 0666 & ~[] { mode_t mask = ::umask(0); ::umask(mask); return mask; }());
  bool written = host::write_all(file, bytes.data(), static_cast<long>(bytes.size())) &&
                 host::sync_data(file);
  int saved = errno;
  host::close_file(file);
  if (written && publish(temporary, path, force)) return true;
  if (written) saved = errno;
  ::unlink(temporary.c_str());
  error(path + ": " + host::error_text(saved));
  return false;
}

}  // namespace zeddisk
