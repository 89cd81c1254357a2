// The disk image containers drive 0 may be held in, besides a raw image
// written in place: each is decoded whole into memory, answers sector
// requests there, and is encoded whole again when the run commits it.
//
// A container answers with the disk statuses of the BIOS (pc/disk_status.h):
// the controller's view of each sector, present, missing or damaged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/storage/sector_order.h"

namespace storage {

enum class ContainerKind {
  kRaw,          // 819200 bytes in image order, and whatever follows them
  kSad,
  kExtendedDsk,
  kStandardDsk,
};

class Container {
 public:
  virtual ~Container() = default;

  // Copies the 512 bytes of (head, track, sector) into data. 00h; 10h when
  // its data has a CRC error (the data is copied all the same); 02h when its
  // address mark is missing; 04h when the container holds no such sector.
  virtual int read_sector(int head, int track, int sector, uint8_t* data) const = 0;
  // Replaces the 512 bytes of a sector that is there, clearing its error
  // marks: 00h; 04h when the sector is missing (nothing changes).
  virtual int write_sector(int head, int track, int sector, const uint8_t* data) = 0;
  // Lays one track side down anew: `count` sectors, in the order of the
  // address fields (4 bytes each: C, H, R, N), each of 128 << size_code
  // bytes filled with `fill`, with gap 3 `gap`. 00h; 0Ch when this
  // container cannot hold that layout (nothing changes).
  virtual int format_track(int head, int track, const uint8_t* address_fields,
                           int count, int size_code, uint8_t gap, uint8_t fill) = 0;
  // The container's file as it now stands (before any gzip): everything no
  // request changed is kept byte for byte.
  virtual std::vector<uint8_t> encode() const = 0;
  virtual ContainerKind kind() const = 0;
};

// What a file's bytes hold, recognised by their content alone.
struct Decoded {
  std::unique_ptr<Container> container;  // null: not a disk (see `damage`)
  bool gzip = false;                     // the bytes were gzip around it
  // Empty for a sound container; otherwise what is damaged or why it is not
  // a disk, as one phrase ("Extended DSK, track 12 side 1 runs past the end
  // of the file", "a zip archive: unpack the disk image first"). A damaged
  // container is still returned, with the damaged parts missing.
  std::string damage;
  // Set when the disk came out of a zip archive: the name of the member it
  // is. Such a disk is read-only (the archive is not written back).
  std::string archive_member;
};

// Recognises and decodes a file's bytes: gzip (decompressed whole, at most
// 16 MiB, then recognised again), Extended DSK, standard DSK, SAD, a zip
// archive holding one disk image (that image, of any of these kinds), else
// raw. The containers are the rows of `formats` (pc/storage/formats.h):
// every one this build has, unless a test passes its own.
struct ContainerFormat;
using ContainerFormats = std::vector<ContainerFormat>;
const ContainerFormats& container_formats();
Decoded decode_container(const std::vector<uint8_t>& bytes,
                         const ContainerFormats& formats = container_formats());

// A raw image's bytes as a container, whatever they begin with: in the order
// its content tells, or in `order` where the run has told it already.
std::unique_ptr<Container> decode_raw(const std::vector<uint8_t>& bytes);
std::unique_ptr<Container> decode_raw(const std::vector<uint8_t>& bytes, SectorOrder order);

// The most a container file (or a raw image formatted into memory) may
// hold: it is read whole, and no disk image comes near it.
constexpr uint64_t kMostContainerBytes = 16 << 20;
// "8589934592 bytes, more than a disk image holds (16 MiB at most)".
std::string too_large(uint64_t size);

// True when a file that begins with these bytes (at least the first 34, or
// the whole file) may be a container, by its signature alone; whether it is
// one is for decode_container to tell, from the whole header. A raw image
// is read in place, a container whole.
bool starts_as_container(const uint8_t* start, size_t length);
// What such a start looks like ("a gzip file", "a zip archive"), or null.
const char* signature_at(const uint8_t* start, size_t length);
constexpr size_t kContainerSignatureBytes = 34;

// What each container opens with. A standard DSK is known by its first
// eight bytes, as the programs that write it vary the rest.
constexpr char kGzipSignature[] = "\x1f\x8b";
constexpr char kExtendedDskSignature[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char kStandardDskSignature[] = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
constexpr size_t kDskSignatureBytes = 34;
constexpr size_t kStandardDskKnownBytes = 8;  // "MV - CPC"
constexpr char kSadSignature[] = "Aley's disk backup";
constexpr size_t kSadSignatureBytes = 18;
constexpr char kZipSignature[] = "PK\x03\x04";

// A container of that kind holding a disk never formatted: every sector
// missing until a format lays its track down. A raw one holds its sectors
// in `order`.
std::unique_ptr<Container> make_blank_container(
    ContainerKind kind, SectorOrder order = SectorOrder::kTracksInTurn);

// The kind a new image of this name is made in: ".sad" SAD, ".dsk" Extended
// DSK, anything else raw; a further ".gz" sets *gzip.
ContainerKind container_kind_for_name(const std::string& path, bool* gzip);

// The name of a kind as notes say it: "raw", "SAD", "Extended DSK",
// "standard DSK".
const char* container_kind_name(ContainerKind kind);

// gzip (RFC 1952) through zlib. gzip_bytes gives no bytes at all when zlib
// fails (it has no memory): a gzip stream is never empty. gunzip fails on a
// stream that does not check or that would exceed `limit` bytes.
std::vector<uint8_t> gzip_bytes(const std::vector<uint8_t>& bytes);
bool gunzip_bytes(const std::vector<uint8_t>& bytes, size_t limit,
                  std::vector<uint8_t>* out);

}  // namespace storage
