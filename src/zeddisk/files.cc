/*
 * Decides whether a host path may receive a copy, then writes it, with each refusal or failure
 * reported through error before false comes back.
 */
#include "zeddisk/files.h"

#include <cerrno>

#include "zeddisk/commands.h"
#include "host/host.h"

namespace zeddisk {

bool may_write_host_file(const pc::Machine& machine, const std::string& path, bool force) {
  // Asked before force is looked at, so that even --force cannot put a copy over the image the
  // machine holds.
  if (machine.holds_file(path.c_str())) {
    error(path + ": is the disk image itself");
    return false;
  }
  bool folder = false;
  if (!host::path_exists(path, false, &folder)) return true;
  if (!force) {
    error(path + ": exists (--force overwrites it)");
    return false;
  }
  if (folder) {
    error(path + ": is a folder");
    return false;
  }
  // A new file renamed over a device or a pipe would take its name away.
  if (!host::is_replaceable_file(path)) {
    error(path + ": is not a regular file (a device, a pipe or a socket), so it is not replaced");
    return false;
  }
  return true;
}

bool write_host_file(const std::string& path, const std::string& bytes, bool force) {
  if (host::write_new_file(path, bytes, force)) return true;
  error(path + ": " + host::error_text(errno));
  return false;
}

}  // namespace zeddisk
