// Built without zip archives (ZEDCOPY_ZIP off): a zip archive is no disk.
#include "pc/storage/codecs.h"

namespace storage {

Decoded decode_zip(const std::vector<uint8_t>&, const InnerDecode&) {
  Decoded decoded;
  decoded.damage = "a zip archive: unpack the disk image first";
  return decoded;
}

}  // namespace storage
