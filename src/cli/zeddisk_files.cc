/*
 * Vets and writes whole files on the host, with each refusal or failure reported through error()
 * and returned as false; the check and the write are separate calls that share only the caller's
 * path and force flag.
 */
#include "cli/zeddisk_files.h"

#include <cerrno>
#include <vector>

#include "cli/zeddisk_commands.h"
#include "host/host.h"
#include "pc/bios.h"

namespace zeddisk {

bool may_write_host_file(const std::string& path, bool force) {
  if (pc::is_drive0_file(path.c_str())) {
    error(path + ": is the disk image itself");
    return false;
  }
  host::PathKind kind = host::path_kind(path);
  if (kind == host::PathKind::kNone) return true;
  // Without force, a folder is reported as existing like any other path; the folder message needs
  // force, which still does not let a folder through.
  if (!force) {
    error(path + ": exists (--force overwrites it)");
    return false;
  }
  if (kind == host::PathKind::kFolder) {
    error(path + ": is a folder");
    return false;
  }
  return true;
}

bool write_host_file(const std::string& path, const std::string& bytes, bool force) {
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  if (host::write_whole_file(path, data, force ? host::Existing::kReplace : host::Existing::kKeep)) {
    return true;
  }
  error(path + ": " + host::error_text(errno));
  return false;
}

}  // namespace zeddisk
