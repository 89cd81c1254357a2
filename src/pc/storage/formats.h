// The containers a disk image may be held in, one row each, in the order
// they bid for a file's bytes: recognition, decoding, a blank disk, the
// name a new image is chosen by and the name notes give all read this one
// list. The raw image, which takes whatever no other row claims, comes
// last. gzip and zip archives are wrappers around these, not rows.
//
// A new container is one file (its Container, decoder and blank disk) and
// one row here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/storage/container.h"

namespace storage {

struct ContainerFormat {
  ContainerKind kind;
  const char* name;       // as notes say it: "Extended DSK"
  const char* described;  // what a file that opens so is: "an Extended DSK"
  const char* suffix;     // a new image whose name ends so is made in it; null: none
  // The first bytes that suggest it, enough to read an image in place or
  // whole (null for raw); `claims` decides from the whole file.
  const char* signature;
  size_t signature_bytes;
  bool (*claims)(const std::vector<uint8_t>& bytes);
  // Sets *damage to a phrase naming the damaged place, or leaves it empty.
  std::unique_ptr<Container> (*decode)(const std::vector<uint8_t>& bytes, std::string* damage);
  std::unique_ptr<Container> (*blank)(SectorOrder order);
  // Whether a sector missing on the disk stays missing in it (else it is
  // written as zeros).
  bool keeps_missing_sectors;
};

using ContainerFormats = std::vector<ContainerFormat>;

// Every container this build reads and writes, raw last.
const ContainerFormats& container_formats();

// The row of a kind (the raw row for one the list does not have).
const ContainerFormat& format_of(ContainerKind kind, const ContainerFormats& formats = container_formats());

// The first row that claims the bytes: raw when no other does.
const ContainerFormat& format_claiming(const std::vector<uint8_t>& bytes,
                                       const ContainerFormats& formats = container_formats());

}  // namespace storage
