// The decoders and blank disks of each container, for recognise.cc; and
// what every container shares about the Sam geometry and a format request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/storage/container.h"
#include "pc/storage/sector_order.h"

namespace storage {

// A zip archive holding one disk image: that image, decoded by `decode`
// (which recognises any container but a zip); none or several is no disk,
// its damage naming what the archive holds.
using InnerDecode = std::function<Decoded(const std::vector<uint8_t>& bytes)>;
Decoded decode_zip(const std::vector<uint8_t>& bytes, const InnerDecode& decode);

// A zip archive read from its central directory: its one disk image,
// decoded by `decode`. A member is a disk image when it opens as a
// container does or, raw, is a whole number of track sides long; none or
// several is no disk. Stored members are read here; deflated ones through
// `inflate`, which unpacks exactly `size` bytes of a raw deflate stream
// (null: no deflated member can be read).
constexpr size_t kMostMemberBytes = 16 << 20;  // the most a disk image takes
using Inflate = bool (*)(const uint8_t* packed, size_t packed_size, size_t size,
                         std::vector<uint8_t>* data);
Decoded decode_zip_archive(const std::vector<uint8_t>& bytes, const InnerDecode& decode,
                           Inflate inflate);

// The CRC-32 that zip and gzip check their data by, of our own: the page
// has no zlib.
uint32_t crc32_of(const uint8_t* bytes, size_t length);

// Each decoder takes the whole file (after any gzip) and sets *damage to a
// phrase naming the container and the damaged place, or leaves it empty.
std::unique_ptr<Container> decode_sad(const std::vector<uint8_t>& bytes,
                                      std::string* damage);
std::unique_ptr<Container> decode_dsk(const std::vector<uint8_t>& bytes,
                                      ContainerKind kind, std::string* damage);

std::unique_ptr<Container> make_blank_raw(SectorOrder order = SectorOrder::kTracksInTurn);
std::unique_ptr<Container> make_blank_sad();
std::unique_ptr<Container> make_blank_dsk(ContainerKind kind);

// (head, track, sector) lies within the Sam geometry.
bool is_sam_sector(int head, int track, int sector);

// The address fields name sectors 1..count of this very track and head, each
// once, in any order, all with size code `size_code`.
bool names_track_sectors(int head, int track, const uint8_t* address_fields,
                         int count, int size_code);

// gunzip_bytes, saying why a stream fails. On a failure *out holds what
// came out before the fault, at most `limit` bytes.
enum class GunzipResult {
  kOk,
  kDamaged,        // does not check, or is cut short
  kTooLarge,       // would exceed the limit
  kTrailingBytes,  // something that is not gzip follows the stream
  kNotGzip,        // no deflate stream: it fails before its first 64 KiB
};
GunzipResult gunzip_checked(const std::vector<uint8_t>& bytes, size_t limit,
                            std::vector<uint8_t>* out);

}  // namespace storage
