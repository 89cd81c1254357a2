// The parts of the host layer that every system shares, built on the
// system's own calls.
#include "host/host.h"

namespace host {

bool read_whole_file(Handle file, std::vector<uint8_t>* bytes) {
  uint64_t size = 0;
  if (!file_size(file, &size)) return false;
  bytes->resize(static_cast<size_t>(size));
  long got = read_at(file, bytes->data(), static_cast<long>(size), 0);
  if (got < 0) return false;
  bytes->resize(static_cast<size_t>(got));
  return true;
}

}  // namespace host
