#include "rules/chain.h"

#include "rules/family.h"

#include <cstring>
#include <vector>

namespace rules {

namespace {

using pc::kFirstDataTrack;

// Fills `count` payload bytes from the file, zeros where it has no more.
void read_payload(std::FILE* host_file, uint8_t* payload, size_t count) {
  size_t got = 0;
  if (!std::feof(host_file) && !std::ferror(host_file)) {
    got = std::fread(payload, 1, count, host_file);
  }
  std::memset(payload + got, 0, count - got);
}

void set_link(uint8_t* sector_buffer, SectorAddress next) {
  sector_buffer[kLinkTrack] = static_cast<uint8_t>(next.track_code);
  sector_buffer[kLinkSector] = static_cast<uint8_t>(next.sector);
}

// The sectors a checked walk has passed, by their place on the disk.
class Passed {
 public:
  // False when the sector was passed before.
  bool pass(int map_index) {
    if (seen_[map_index]) return false;
    seen_[map_index] = true;
    return true;
  }

 private:
  std::vector<bool> seen_ = std::vector<bool>(kDataSectorCount, false);
};

// Tests a link a checked walk is about to follow; kWhole when it may.
ChainRead::End test_link(int track_code, int sector, Passed& passed) {
  int index = 0;
  switch (classify_link(track_code, sector, &index)) {
    case Link::kData:
      return passed.pass(index) ? ChainRead::End::kWhole : ChainRead::End::kLoop;
    case Link::kDirectory:
      return ChainRead::End::kDirectory;
    default:
      return ChainRead::End::kOutside;
  }
}

}  // namespace

int16_t alloc_sectors(uint8_t* file_map, const uint8_t* used_map, int16_t wanted) {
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

bool write_chain(SectorIo& io, uint8_t* entry, std::FILE* host_file) {
  static thread_local uint8_t sector_buffer[kSectorBytes];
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
      read_payload(host_file, sector_buffer + kFileHeaderBytes, kFirstPayloadBytes);
      holding = true;
    } else {
      set_link(sector_buffer, next);
      if (!io.write(held.track_code, held.sector, 1, sector_buffer)) return false;
      read_payload(host_file, sector_buffer, kPayloadBytes);
    }
    held = next;
  }
  if (!holding) return true;  // an empty map has no chain to write
  set_link(sector_buffer, {0, 0});
  return io.write(held.track_code, held.sector, 1, sector_buffer);
}

Link classify_link(int track_code, int sector, int* map_index) {
  if (sector == 0) return Link::kEnd;
  if (sector > kSectorsPerTrack) return Link::kOutside;
  int side = pc::head_of(track_code);
  int track = pc::track_of(track_code);
  if (track >= kTracksPerSide) return Link::kOutside;
  if (side == 0 && track < kFirstDataTrack) return Link::kDirectory;
  int data_track = side == 0 ? track - kFirstDataTrack : track + kTracksPerSide - kFirstDataTrack;
  *map_index = data_track * kSectorsPerTrack + sector - 1;
  return Link::kData;
}

namespace {

// How a chain is read: its walk, the bytes it should deliver, the bytes of
// the first sector that are no data (the FileHeader, or none), and whether
// a chain that ends before the length is whole (a compressed file).
struct ChainForm {
  bool checked;
  uint32_t length;
  int header_bytes;
  bool may_end_early;
};

ChainRead read_linked(SectorIo& io, const uint8_t* entry, const ChainForm& form,
                      const DataSink& sink) {
  static thread_local uint8_t sector_buffer[kSectorBytes];
  bool checked = form.checked;
  Passed passed;
  ChainRead result;
  int track_code = entry[kEntryFirstTrack];
  int sector = entry[kEntryFirstSector];
  uint32_t remaining = form.length;
  int sectors_read = 0;
  // Reads (track_code, sector) once it may be read; false when the walk ends.
  auto read_next = [&]() {
    result.track_code = track_code;
    result.sector = sector;
    result.remaining = remaining;
    if (checked) {
      ChainRead::End end = sector == 0 ? ChainRead::End::kEndedEarly
                                       : test_link(track_code, sector, passed);
      if (end != ChainRead::End::kWhole) {
        result.end = end;
        return false;
      }
    }
    if (!io.read(track_code, sector, 1, sector_buffer)) {
      result.end = ChainRead::End::kReadFailed;
      return false;
    }
    ++sectors_read;
    return true;
  };
  auto deliver = [&](const uint8_t* bytes, uint32_t count) {
    remaining -= count;
    if (sink(bytes, count)) return true;
    result.end = ChainRead::End::kSinkFailed;
    result.remaining = remaining;
    return false;
  };

  if (!read_next()) return result;
  uint32_t first_payload = static_cast<uint32_t>(kPayloadBytes - form.header_bytes);
  uint32_t count = remaining < first_payload ? remaining : first_payload;
  if (!deliver(sector_buffer + form.header_bytes, count)) return result;
  track_code = sector_buffer[kLinkTrack];
  sector = sector_buffer[kLinkSector];
  // A file that fits in its first sector ends there: as linked, whatever the
  // link says; the first link beyond it is followed untested.
  if (remaining == 0 && !checked) {
    result = {};
    return result;
  }
  while (remaining != 0) {
    if (sector == 0 && form.may_end_early) break;
    if (!read_next()) return result;
    count = remaining > kPayloadBytes ? kPayloadBytes : remaining;
    if (!deliver(sector_buffer, count)) return result;
    track_code = sector_buffer[kLinkTrack];
    sector = sector_buffer[kLinkSector];
    if (sector == 0) break;
  }
  result.remaining = remaining;
  result.track_code = track_code;
  result.sector = sector;
  if (remaining != 0 && !form.may_end_early) {
    result.end = ChainRead::End::kEndedEarly;
  } else if (sector != 0 && !(checked && sectors_read < sector_count(entry))) {
    result.end = ChainRead::End::kRunsOn;
  } else {
    result.end = ChainRead::End::kWhole;
  }
  return result;
}

// An area of another system: the map's sectors in map order, whole.
ChainRead read_map_area(SectorIo& io, const uint8_t* entry, const DataSink& sink) {
  static thread_local uint8_t sector_buffer[kSectorBytes];
  ChainRead result;
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (!map_bit(entry + kEntrySectorMap, i)) continue;
    SectorAddress address = map_index_to_address(i);
    result.track_code = address.track_code;
    result.sector = address.sector;
    if (!io.read(address.track_code, address.sector, 1, sector_buffer)) {
      result.end = ChainRead::End::kReadFailed;
      return result;
    }
    if (!sink(sector_buffer, kSectorBytes)) {
      result.end = ChainRead::End::kSinkFailed;
      return result;
    }
  }
  return result;
}

}  // namespace

ChainRead read_chain(SectorIo& io, const uint8_t* entry, ChainWalk walk,
                     const DataSink& sink) {
  return read_linked(io, entry,
                     {walk == ChainWalk::kChecked, file_length(entry), kFileHeaderBytes, false},
                     sink);
}

ChainRead read_file_data(SectorIo& io, const uint8_t* entry, const DataSink& sink) {
  EntryDetails details = entry_details(entry);
  switch (details.form) {
    case DataForm::kSamChain:
      return read_linked(io, entry, {true, details.length, kFileHeaderBytes, details.compressed},
                         sink);
    case DataForm::kZxChain:
      return read_linked(io, entry, {true, details.length, 0, false}, sink);
    case DataForm::kMapArea:
      return read_map_area(io, entry, sink);
    case DataForm::kNone:
      break;
  }
  return ChainRead{};
}

}  // namespace rules
