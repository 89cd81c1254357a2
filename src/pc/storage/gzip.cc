// gzip (RFC 1952) through zlib. A file may hold several gzip members one
// after another, as concatenated gzip files do; it decompresses to all of
// them in turn.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pc/storage/codecs.h"

namespace storage {
namespace {

constexpr int kGzipWindow = 16 + MAX_WBITS;  // zlib's gzip wrapping
constexpr size_t kChunkBytes = 1 << 16;
constexpr size_t kMostInputPerCall = 1 << 30;  // avail_in is 32 bits
constexpr int kGzipOsUnix = 3;

bool starts_member(const std::vector<uint8_t>& bytes, size_t at) {
  return at + 1 < bytes.size() && bytes[at] == 0x1F && bytes[at + 1] == 0x8B;
}

// A stream that checks up to its trailer and fails only there, or is cut
// short, is a damaged gzip; one that fails near its start (a raw image that
// only begins 1F 8B) is none.
constexpr size_t kSureGzipBytes = 1 << 16;

bool fails_its_check(const z_stream& stream) {
  const char* message = stream.msg != nullptr ? stream.msg : "";
  return std::strcmp(message, "incorrect data check") == 0 ||
         std::strcmp(message, "incorrect length check") == 0;
}

}  // namespace

// Whether deflate pays for these bytes: a few pieces spread over them are
// deflated, and when they shrink by less than a tenth the whole is stored
// (a disk full of compressed or random data costs its deflate for nothing).
bool deflate_pays(const std::vector<uint8_t>& bytes) {
  constexpr size_t kPieces = 8;
  constexpr size_t kPieceBytes = 8 << 10;
  if (bytes.size() < kPieces * kPieceBytes) return true;
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return true;
  }
  std::vector<uint8_t> out(deflateBound(&stream, kPieceBytes));
  size_t made = 0;
  for (size_t piece = 0; piece < kPieces; ++piece) {
    deflateReset(&stream);
    size_t at = (bytes.size() - kPieceBytes) / (kPieces - 1) * piece;
    stream.next_in = const_cast<Bytef*>(bytes.data() + at);
    stream.avail_in = kPieceBytes;
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    made += out.size() - stream.avail_out;
  }
  deflateEnd(&stream);
  return made * 10 < kPieces * kPieceBytes * 9;
}

std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& bytes) {
  z_stream stream{};
  std::vector<uint8_t> out;
  // The fastest level: a container is compressed whole at every commit,
  // after each directory change.
  int level = deflate_pays(bytes) ? Z_BEST_SPEED : Z_NO_COMPRESSION;
  if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return out;
  }
  // The header's fields are fixed, so that every system writes the same
  // bytes: no time, no name, and the operating system byte of Unix (zlib
  // otherwise puts the one it was built for).
  gz_header header{};
  header.os = kGzipOsUnix;
  deflateSetHeader(&stream, &header);
  // Room for the whole stream at once: growing it by doubling would hold
  // two copies of a disk that does not compress.
  out.reserve(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  size_t at = 0;
  uint8_t chunk[kChunkBytes];
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    size_t give = std::min(bytes.size() - at, kMostInputPerCall);
    stream.next_in = const_cast<Bytef*>(bytes.data() + at);
    stream.avail_in = static_cast<uInt>(give);
    stream.next_out = chunk;
    stream.avail_out = kChunkBytes;
    bool last = at + give == bytes.size();
    result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    at += give - stream.avail_in;
    out.insert(out.end(), chunk, chunk + (kChunkBytes - stream.avail_out));
    if (result != Z_OK && result != Z_BUF_ERROR) break;
  }
  deflateEnd(&stream);
  if (result != Z_STREAM_END) out.clear();  // never half a stream
  return out;
}

GunzipResult gunzip_checked(const std::vector<uint8_t>& bytes, size_t limit,
                            std::vector<uint8_t>* out) {
  out->clear();
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindow) != Z_OK) return GunzipResult::kDamaged;
  GunzipResult answer = GunzipResult::kDamaged;
  size_t at = 0;
  uint8_t chunk[kChunkBytes];
  for (;;) {
    size_t give = std::min(bytes.size() - at, kMostInputPerCall);
    stream.next_in = const_cast<Bytef*>(bytes.data() + at);
    stream.avail_in = static_cast<uInt>(give);
    stream.next_out = chunk;
    stream.avail_out = kChunkBytes;
    int result = inflate(&stream, Z_NO_FLUSH);
    at += give - stream.avail_in;
    size_t made = kChunkBytes - stream.avail_out;
    if (made > limit - out->size()) {
      out->insert(out->end(), chunk, chunk + (limit - out->size()));
      answer = GunzipResult::kTooLarge;
      break;
    }
    out->insert(out->end(), chunk, chunk + made);
    if (result == Z_STREAM_END) {
      if (at == bytes.size()) {
        answer = GunzipResult::kOk;
        break;
      }
      if (!starts_member(bytes, at)) {
        answer = GunzipResult::kTrailingBytes;
        break;
      }
      inflateReset(&stream);
    } else if (result != Z_OK) {
      // A stream that does not check, or one cut short.
      bool first_member = out->size() == stream.total_out;
      if (result == Z_DATA_ERROR && first_member && !fails_its_check(stream) &&
          out->size() < kSureGzipBytes) {
        answer = GunzipResult::kNotGzip;
      }
      break;
    }
  }
  inflateEnd(&stream);
  return answer;
}

bool gunzip_bytes(const std::vector<uint8_t>& bytes, size_t limit,
                  std::vector<uint8_t>* out) {
  return gunzip_checked(bytes, limit, out) == GunzipResult::kOk;
}

}  // namespace storage
