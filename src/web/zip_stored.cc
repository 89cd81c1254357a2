// A zip archive in the page: the page has inflated its members already (the
// browser's DecompressionStream) and written the archive again with every
// member it could read stored as it is (method 0); a member it could not
// read keeps its own method and is no disk image.
#include "pc/storage/codecs.h"

namespace storage {

Decoded decode_zip(const std::vector<uint8_t>& bytes, const InnerDecode& decode) {
  return decode_zip_archive(bytes, decode, nullptr);
}

}  // namespace storage
