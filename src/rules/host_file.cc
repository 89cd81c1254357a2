#include "rules/host_file.h"

#include "host/host.h"

namespace rules {

bool open_dos_file(const char* name, HostFile* dos) {
  host::Handle fd = host::open_for_reading(name, &dos->size);
  if (fd == host::kNoHandle) return false;
  dos->file = host::stream_for(fd, "rb");
  return dos->file != nullptr;
}

std::FILE* create_dos_file(const pc::Machine& machine, const char* name) {
  if (machine.holds_file(name)) return nullptr;
  host::Handle fd = host::create_for_writing(name);
  if (fd == host::kNoHandle) return nullptr;
  std::FILE* file = host::stream_for(fd, "wb");
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace rules
