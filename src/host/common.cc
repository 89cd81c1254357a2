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

bool copy_bytes(Handle source, uint64_t from, uint64_t length, Handle target,
                uint64_t to) {
  constexpr long kPiece = 1 << 16;
  std::vector<uint8_t> piece(kPiece);
  for (uint64_t done = 0; done < length;) {
    long want = static_cast<long>(length - done < kPiece ? length - done : kPiece);
    long got = read_at(source, piece.data(), want, from + done);
    if (got < 0) return false;
    if (got == 0) break;  // the file grew shorter: what there is
    if (write_at(target, piece.data(), got, to + done) != got) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace host
