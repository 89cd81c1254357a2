/*
 * Turns a name into a stdio stream in two steps, a host handle first and then a stream over it; a
 * failure at either step is the caller's failure.
 */
#include "rules/host_file.h"

#include <string>

#include "host/host.h"

namespace rules {

bool open_dos_file(const char* name, HostFile* dos) {
  host::Handle fd = host::open_for_reading(name, &dos->size);
  if (fd == host::kNoHandle) return false;
  dos->file = host::stream_for(fd, "rb");
  return dos->file != nullptr;
}

std::FILE* create_dos_file(const pc::Machine& machine, const char* name) {
  std::string host_name;
  if (!host::typed_file_name(name, &host_name)) return nullptr;
  // Tests the converted name, the one the create below opens, and must come before it because that
  // call truncates.
  if (machine.holds_file(host_name.c_str())) return nullptr;
  if (host_name != name) {
    std::fprintf(stderr, "zedcopy: %s is written as %s\n", name, host_name.c_str());
  }
  host::Handle fd = host::create_for_writing(host_name.c_str());
  if (fd == host::kNoHandle) return nullptr;
  std::FILE* file = host::stream_for(fd, "wb");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace rules
