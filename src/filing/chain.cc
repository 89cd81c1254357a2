// Allocation of data sectors and the chain that holds a file's data.
//
// A chain is written in ascending map-index order through one sector buffer:
// each sector is held until the next set bit of the map is known, so that its
// link can name it, and is then written. The data is streamed from the DOS
// file one payload at a time; once the file has run out (its end or a read
// error) every further payload is zeros.
#include "filing/chain.h"

#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"

namespace {

uint8_t sector_buffer[kSectorBytes];

// Fills `count` payload bytes from the file, zeros where it has no more.
void read_payload(std::FILE* dos_file, uint8_t* payload, size_t count) {
  size_t got = 0;
  if (!std::feof(dos_file) && !std::ferror(dos_file)) {
    got = std::fread(payload, 1, count, dos_file);
  }
  std::memset(payload + got, 0, count - got);
}

void write_sector(SectorAddress address) {
  disk_op(kCommandWrite, sector_buffer, kRetries, address.track_code,
          address.sector, 1);
}

void set_link(SectorAddress next) {
  sector_buffer[kLinkTrack] = static_cast<uint8_t>(next.track_code);
  sector_buffer[kLinkSector] = static_cast<uint8_t>(next.sector);
}

}  // namespace

int16_t alloc_sectors(uint8_t* file_map, const uint8_t* used_map,
                      int16_t wanted) {
  for (int i = 0; i < kDataSectorCount && wanted > 0; ++i) {
    if (!map_bit(used_map, i)) {
      set_map_bit(file_map, i);
      --wanted;
    }
  }
  return wanted;
}

void build_file_header(const uint8_t* entry, uint8_t* header) {
  header[0] = entry[kEntryType];
  header[1] = entry[kEntryLengthLow];
  header[2] = entry[kEntryLengthLow + 1];
  header[3] = entry[kEntryStartOffset];
  header[4] = entry[kEntryStartOffset + 1];
  header[5] = 0;
  header[6] = 0;
  header[7] = entry[kEntryLengthPages];
  header[8] = entry[kEntryStartPage];
}

void write_chain(uint8_t* entry, std::FILE* dos_file) {
  const uint8_t* map = entry + kEntrySectorMap;
  bool holding = false;
  SectorAddress held{0, 0};
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (!map_bit(map, i)) continue;
    SectorAddress next = map_index_to_address(i);
    if (!holding) {
      entry[kEntryFirstTrack] = static_cast<uint8_t>(next.track_code);
      entry[kEntryFirstSector] = static_cast<uint8_t>(next.sector);
      build_file_header(entry, sector_buffer);
      read_payload(dos_file, sector_buffer + kFileHeaderBytes,
                   kFirstPayloadBytes);
      holding = true;
    } else {
      set_link(next);
      write_sector(held);
      read_payload(dos_file, sector_buffer, kPayloadBytes);
    }
    held = next;
  }
  if (!holding) return;  // an empty map has no chain to write
  set_link({0, 0});
  write_sector(held);
}
