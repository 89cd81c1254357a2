/*
 * Converts a 1600-sector disk image to SAD, DSK and gzip bytes and back, laying out the formats by
 * hand so tests can compare whole files. Both DSK writers go through sam_track and track_block,
 * then append the blocks behind a 256-byte header. from_container looks at the leading bytes,
 * unwraps gzip by calling itself on the result, and hands on to the matching reader. zlib is used
 * for reading alone. No state is kept between calls.
 */
#include "container_fixture.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

constexpr int kHeads = 2, kTracks = 80, kSectors = 10;
const char kExtended[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
const char kStandard[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";

// Overwrites in place and never grows the vector, so the caller must have sized it to hold the
// text.
void put(Bytes& out, size_t at, const std::string& text) {
  std::memcpy(out.data() + at, text.data(), text.size());
}

bool starts(const Bytes& bytes, const std::string& text) {
  return bytes.size() >= text.size() &&
         std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Side 1 is addressed as tracks 128 and up: head 1, track 79 becomes 207.
uint8_t* sam_sector(DiskImage& image, int head, int track, int sector) {
  return image.sector(head * 128 + track, sector);
}

// A track information block and its sectors' data.
Bytes track_block(const DskTrack& t, int track, int side, bool extended) {
  Bytes block(256, 0);
  put(block, 0, "Track-Info\r\n");
  block[0x10] = track;
  block[0x11] = side;
  block[0x14] = t.size_code;
  // The entries start at 0x18 and take 8 bytes each, so at most (256 - 24) / 8 = 29 sectors fit
  // the block.
  block[0x15] = t.sectors.size();
  block[0x16] = t.gap;
  block[0x17] = t.filler;
  for (size_t i = 0; i < t.sectors.size(); ++i) {
    const DskSector& s = t.sectors[i];
    // Taken afresh on each pass, because the insert below may move the block's storage.
    uint8_t* entry = &block[0x18 + 8 * i];
    entry[0] = s.c, entry[1] = s.h, entry[2] = s.r, entry[3] = s.n;
    entry[4] = s.status1, entry[5] = s.status2;
    // Low byte first: 512 bytes are stored as 00h, 02h. In a standard DSK these two bytes stay
    // zero.
    if (extended) entry[6] = s.data.size() & 0xFF, entry[7] = s.data.size() >> 8;
    block.insert(block.end(), s.data.begin(), s.data.end());
  }
  // Rounds up to whole 256-byte units, the unit of the Extended header's size table. Ten 512-byte
  // sectors give 5376, already 21 units; a lone 100-byte sector gives 356, padded to 512.
  block.resize((block.size() + 255) / 256 * 256, 0);
  return block;
}

Bytes disc_info(const char* signature, int tracks, int sides) {
  Bytes info(256, 0);
  put(info, 0, signature);
  put(info, 0x22, "test fixture");
  info[0x30] = tracks;
  info[0x31] = sides;
  return info;
}

// The CRC-32 of the gzip trailer, worked bit by bit from the low end; no bytes at all give 0.
uint32_t crc32_of(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

void put32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(value >> (8 * i) & 0xFF);
}

}  // namespace

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

DskTrack sam_track(const DiskImage& image, int head, int track) {
  DskTrack t;
  DiskImage& source = const_cast<DiskImage&>(image);
  for (int r = 1; r <= kSectors; ++r) {
    const uint8_t* data = sam_sector(source, head, track, r);
    t.sectors.push_back({uint8_t(track), uint8_t(head), uint8_t(r), 2, 0, 0,
                         Bytes(data, data + kSectorBytes)});
  }
  return t;
}

Bytes extended_dsk(int tracks, int sides, const std::vector<DskTrack>& list) {
  Bytes out = disc_info(kExtended, tracks, sides);
  for (int i = 0; i < tracks * sides; ++i) {
    // An unformatted track keeps size 0 in the table and adds no block, which from_dsk reads as a
    // track without sectors.
    if (!list[i].formatted) continue;
    Bytes block = track_block(list[i], i / sides, i % sides, true);
    out[0x34 + i] = block.size() / 256;
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

Bytes to_extended_dsk(const DiskImage& image) {
  std::vector<DskTrack> list;
  for (int i = 0; i < kTracks * kHeads; ++i) list.push_back(sam_track(image, i % 2, i / 2));
  return extended_dsk(kTracks, kHeads, list);
}

Bytes to_standard_dsk(const DiskImage& image) {
  Bytes out = disc_info(kStandard, kTracks, kHeads);
  // One size, 1500h or 5376, stands for all the tracks, so track_block must return just that
  // length for each.
  out[0x32] = 0x00, out[0x33] = 0x15;  // 256 + 10 x 512
  for (int i = 0; i < kTracks * kHeads; ++i) {
    Bytes block = track_block(sam_track(image, i % 2, i / 2), i / 2, i % 2, false);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

Bytes to_sad(const DiskImage& image) {
  Bytes out = bytes_of("Aley's disk backup");
  out.insert(out.end(), {2, 80, 10, 512 / 64});
  DiskImage& source = const_cast<DiskImage&>(image);
  // SAD holds the whole of side 0 before side 1, unlike the DSK writers, which alternate sides
  // track by track.
  for (int head = 0; head < kHeads; ++head)
    for (int track = 0; track < kTracks; ++track)
      for (int r = 1; r <= kSectors; ++r) {
        const uint8_t* data = sam_sector(source, head, track, r);
        out.insert(out.end(), data, data + kSectorBytes);
      }
  return out;
}

Bytes gzip(const Bytes& bytes) {
  Bytes out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};  // deflate, no flags, Unix
  size_t at = 0;
  // The test comes last so that empty input still yields one final block of length 0. 800000 bytes
  // make twelve full blocks and a last one of 13580.
  do {  // stored blocks: final flag, length, its complement, the bytes
    size_t length = std::min<size_t>(bytes.size() - at, 65535);
    out.push_back(at + length == bytes.size() ? 1 : 0);
    out.insert(out.end(), {uint8_t(length), uint8_t(length >> 8),
                           uint8_t(~length), uint8_t(~length >> 8)});
    out.insert(out.end(), bytes.begin() + at, bytes.begin() + at + length);
    at += length;
  } while (at < bytes.size());
  put32(out, crc32_of(bytes));
  put32(out, bytes.size());
  return out;
}

DiskImage from_sad(const Bytes& bytes, int* missing) {
  // The length test stands before the reads of bytes 18 to 21, so a file that ends after its
  // signature is refused without reading past it.
  if (!starts(bytes, "Aley's disk backup") || bytes.size() < 22 || bytes[18] != 2 ||
      bytes[19] != 80 || bytes[20] != 10 || bytes[21] != 8 ||
      bytes.size() < 22u + 819200) {
    throw std::runtime_error("not a Sam disk in a SAD");
  }
  DiskImage image;
  const uint8_t* data = bytes.data() + 22;
  for (int head = 0; head < kHeads; ++head)
    for (int track = 0; track < kTracks; ++track)
      for (int r = 1; r <= kSectors; ++r, data += kSectorBytes)
        std::memcpy(sam_sector(image, head, track, r), data, kSectorBytes);
  if (missing) *missing = 0;
  return image;
}

DiskImage from_dsk(const Bytes& bytes, int* missing) {
  bool extended = starts(bytes, kExtended);
  if (!extended && !starts(bytes, "MV - CPC")) throw std::runtime_error("not a DSK");
  if (bytes.size() < 256) throw std::runtime_error("DSK cut short");
  int tracks = bytes[0x30], sides = bytes[0x31];
  DiskImage image;
  int found = 0;
  size_t block = 256;
  for (int i = 0; i < tracks * sides; ++i) {
    size_t length = extended ? bytes[0x34 + i] * 256 : bytes[0x32] | bytes[0x33] << 8;
    if (block + length > bytes.size()) throw std::runtime_error("DSK cut short");
    size_t data = block + 256;
    // A track of length 0 has no block, so its sector count must not be read.
    for (int s = 0; length > 0 && s < bytes[block + 0x15]; ++s) {
      const uint8_t* entry = &bytes[block + 0x18 + 8 * s];
      // A standard DSK gives one size code for the track: code 2 is 128 << 2 = 512 bytes.
      size_t stored = extended ? entry[6] | entry[7] << 8 : 128u << bytes[block + 0x14];
      int track = i / sides, head = i % sides, r = entry[2];
      if (entry[0] == track && entry[1] == head && entry[3] == 2 && r >= 1 &&
          r <= kSectors && head < kHeads && track < kTracks && stored >= 512) {
        // Where several copies are stored, the first 512 bytes are taken.
        std::memcpy(sam_sector(image, head, track, r), &bytes[data], kSectorBytes);
        ++found;
      }
      // Skipped sectors are stepped over too, or the next sector's data would be read from the
      // wrong place.
      data += stored;
    }
    block += length;
  }
  if (missing) *missing = kHeads * kTracks * kSectors - found;
  return image;
}

Bytes gunzip(const Bytes& bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib");
  Bytes out(32 << 20);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = bytes.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  // A single call must finish the stream, so output beyond the 32 MiB buffer ends in the exception
  // below. Decoding stops after the first gzip member.
  int result = inflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("not a sound gzip stream");
  return out;
}

DiskImage from_container(const Bytes& bytes, int* missing) {
  if (starts(bytes, "\x1F\x8B")) return from_container(gunzip(bytes), missing);
  if (starts(bytes, "Aley's disk backup")) return from_sad(bytes, missing);
  if (starts(bytes, "MV - CPC") || starts(bytes, kExtended)) return from_dsk(bytes, missing);
  DiskImage image;
  std::memcpy(image.bytes.data(), bytes.data(), std::min<size_t>(bytes.size(), 819200));
  // A sector cut off partway counts as missing although its bytes are copied: 10340 bytes hold 20
  // whole sectors, so 1580 are missing.
  if (missing) *missing = bytes.size() >= 819200 ? 0 : 1600 - bytes.size() / 512;
  return image;
}
