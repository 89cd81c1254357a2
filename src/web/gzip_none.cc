// In the page, gzip around an image is undone and done again by the
// browser's own streams before and after the image reaches the drive, so
// the drive never meets a gzip stream of its own: these stand where zlib
// stands in the programs, and refuse.
#include "pc/storage/codecs.h"

namespace storage {

std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>&) { return {}; }

bool gunzip_bytes(const std::vector<uint8_t>&, size_t, std::vector<uint8_t>*) { return false; }

GunzipResult gunzip_checked(const std::vector<uint8_t>&, size_t, std::vector<uint8_t>* out) {
  out->clear();
  return GunzipResult::kDamaged;
}

}  // namespace storage
