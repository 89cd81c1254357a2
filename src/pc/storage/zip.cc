// A zip archive's deflated members, unpacked through zlib; zip_members.cc
// reads the archive and tells which member is the disk.
#include <zlib.h>

#include "pc/storage/codecs.h"

namespace storage {

namespace {

constexpr size_t kMostInputPerCall = 1u << 31;  // avail_in is 32 bits

// Exactly `size` bytes, and the stream ends there: a member that unpacks
// to more or less than its entry says is damaged.
bool inflate_member(const uint8_t* packed, size_t packed_size, size_t size,
                    std::vector<uint8_t>* data) {
  if (packed_size > kMostInputPerCall) return false;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  data->resize(size);
  uint8_t spare = 0;  // room for one byte too many, so that a longer stream shows
  stream.next_in = const_cast<Bytef*>(packed);
  stream.avail_in = static_cast<uInt>(packed_size);
  stream.next_out = size > 0 ? data->data() : &spare;
  stream.avail_out = static_cast<uInt>(size > 0 ? size : 1);
  int status = inflate(&stream, Z_FINISH);
  if (status != Z_STREAM_END && stream.avail_out == 0 && size > 0) {
    stream.next_out = &spare;
    stream.avail_out = 1;
    status = inflate(&stream, Z_FINISH);
  }
  bool whole = status == Z_STREAM_END && stream.total_out == size;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

Decoded decode_zip(const std::vector<uint8_t>& bytes, const InnerDecode& decode) {
  return decode_zip_archive(bytes, decode, inflate_member);
}

}  // namespace storage
