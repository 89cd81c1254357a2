/*
 * Rebuilds a file's bytes from a damaged disk and records which source gave each stretch. The
 * entry's form selects the route: a linked chain with the sector map as fallback, or a plain copy
 * of the mapped sectors. Both routes pass every sector, read or not, through one collector, which
 * zero-fills the gaps and so keeps later bytes in position. A sector holding the unreadable mark
 * is handled as one that failed to read, even though the read itself succeeded.
 */
#include "rules/salvage.h"

#include <cstdio>
#include <cstring>

#include "rules/family.h"

namespace rules {

namespace {

// Images are recognised by this exact text, so a change to it would make marks already written
// look like file data.
constexpr char kMarkText[] = "ZEDDISK: THIS SECTOR COULD NOT BE READ OFF THE DISK. ";

// The file's bytes as they are gathered, with their ranges.
class Gathered {
 public:
  // Counts what has been gathered by the size of salvage.data, which therefore has to be empty at
  // the start.
  Gathered(Salvage& salvage, uint32_t length) : salvage_(salvage), length_(length) {}

  uint32_t remaining() const { return length_ - static_cast<uint32_t>(salvage_.data.size()); }

  void add(const uint8_t* bytes, uint32_t count, Source source) {
    // Clipping here keeps remaining() from wrapping below zero. With a length of 1000 and a 9-byte
    // header, the first sector gives 501 bytes and the second is cut from 510 to 499.
    if (count > remaining()) count = remaining();
    if (count == 0) return;
    uint32_t from = static_cast<uint32_t>(salvage_.data.size());
    if (bytes == nullptr) {
      salvage_.data.append(count, '\0');
    } else {
      salvage_.data.append(reinterpret_cast<const char*>(bytes), count);
    }
    std::vector<ByteRange>& ranges = salvage_.ranges;
    // Neighbouring stretches of one source are joined, so the ranges stay in order and cover the
    // data without gaps.
    if (!ranges.empty() && ranges.back().source == source) {
      ranges.back().to = from + count;
    } else {
      ranges.push_back({from, from + count, source});
    }
  }

 private:
  Salvage& salvage_;
  uint32_t length_;
};

// An area of another system: its map's sectors whole, in map order.
void salvage_area(SectorIo& io, const uint8_t* entry, Salvage& salvage) {
  uint8_t buffer[kSectorBytes];
  int count = 0;
  for (int i = 0; i < kDataSectorCount; ++i) count += map_bit(entry + kEntrySectorMap, i);
  // The length comes from the map alone: three sectors set give 1536 bytes, with no header or link
  // taken out.
  Gathered gathered(salvage, static_cast<uint32_t>(count) * kSectorBytes);
  for (int i = 0; i < kDataSectorCount; ++i) {
    if (!map_bit(entry + kEntrySectorMap, i)) continue;
    SectorAddress address = map_index_to_address(i);
    bool read =
        io.read(address.track_code, address.sector, 1, buffer) && !is_unreadable_mark(buffer);
    gathered.add(read ? buffer : nullptr, kSectorBytes, read ? Source::kMap : Source::kMissing);
    if (read) salvage.sectors.push_back(i);
  }
}

// How a chain walk stopped at the link (track_code, sector); kWhole when
// it may go on there, with *index the sector's map index.
ChainRead::End judge_link(int track_code, int sector, const std::vector<bool>& tried, int* index) {
  switch (classify_link(track_code, sector, index)) {
    case Link::kEnd:
      return ChainRead::End::kEndedEarly;
    case Link::kDirectory:
      return ChainRead::End::kDirectory;
    case Link::kOutside:
      return ChainRead::End::kOutside;
    case Link::kData:
      break;
  }
  // The index is used only for a data link, the one case that gets this far.
  return tried[*index] ? ChainRead::End::kLoop : ChainRead::End::kWhole;
}

// Walks the chain until it breaks, then takes the untried map sectors and never goes back to the
// chain. A length of 0 reads no sector at all, so no header is found either.
void salvage_chain(SectorIo& io, const uint8_t* entry, const EntryDetails& details,
                   Salvage& salvage) {
  uint8_t buffer[kSectorBytes];
  const int header = details.header_bytes;
  Gathered gathered(salvage, details.length);
  std::vector<bool> tried(kDataSectorCount, false);
  const uint8_t* map = entry + kEntrySectorMap;
  int track_code = entry[kEntryFirstTrack];
  int sector = entry[kEntryFirstSector];
  bool on_chain = true;
  bool first = true;
  int next_in_map = 0;
  // Gives the bytes of the sector just read (or zeros for one that was not).
  auto take = [&](int index, bool read, Source source) {
    int skip = first ? header : 0;
    if (read && first && header != 0) {
      std::memcpy(salvage.header, buffer, kFileHeaderBytes);
      salvage.has_header = true;
    }
    // Cleared even when the read failed, so that the header's bytes are skipped exactly once, in
    // whichever sector stands first.
    first = false;
    uint32_t count = static_cast<uint32_t>(kPayloadBytes - skip);
    gathered.add(read ? buffer + skip : nullptr, count, read ? source : Source::kMissing);
    if (read) salvage.sectors.push_back(index);
  };
  while (gathered.remaining() != 0) {
    if (on_chain) {
      int index = 0;
      ChainRead::End end = judge_link(track_code, sector, tried, &index);
      // A compressed file may stop short of its length: after at least one sector this is no
      // break, so chain_end stays kWhole and no zeros are added.
      if (end == ChainRead::End::kEndedEarly && details.compressed && !first) return;
      if (end == ChainRead::End::kWhole) {
        // Marked before the read: a sector that fails is not tried again from the map, and a chain
        // that loops must stop at the first sector it repeats.
        tried[index] = true;
        bool read = io.read(track_code, sector, 1, buffer) && !is_unreadable_mark(buffer);
        if (!read) end = ChainRead::End::kReadFailed;
        // A failed sector still takes up its payload, as zeros, so the map sectors that follow do
        // not slide into its place.
        take(index, read, Source::kChain);
        if (read) {
          ++salvage.chain_sectors;
          track_code = buffer[kLinkTrack];
          sector = buffer[kLinkSector];
          continue;
        }
      }
      // After a failed read these name the bad sector itself; otherwise they hold the link that
      // could not be followed.
      salvage.chain_end = end;
      salvage.break_track = track_code;
      salvage.break_sector = sector;
      on_chain = false;
      continue;
    }
    while (next_in_map < kDataSectorCount && (!map_bit(map, next_in_map) || tried[next_in_map])) {
      ++next_in_map;
    }
    if (next_in_map == kDataSectorCount) break;
    int index = next_in_map++;
    tried[index] = true;
    SectorAddress address = map_index_to_address(index);
    bool read =
        io.read(address.track_code, address.sector, 1, buffer) && !is_unreadable_mark(buffer);
    take(index, read, Source::kMap);
  }
  // Does nothing when the length was reached; otherwise the map ran out first and the rest becomes
  // zeros.
  gathered.add(nullptr, gathered.remaining(), Source::kMissing);
}

}  // namespace

void fill_unreadable_mark(uint8_t* sector) {
  size_t text = sizeof kMarkText - 1;
  // The text repeats from the start of the sector, without its terminating zero, and the last copy
  // is cut off at the sector's end.
  for (int i = 0; i < kSectorBytes; ++i) sector[i] = static_cast<uint8_t>(kMarkText[i % text]);
}

bool is_unreadable_mark(const uint8_t* sector) {
  uint8_t mark[kSectorBytes];
  fill_unreadable_mark(mark);
  return std::memcmp(mark, sector, kSectorBytes) == 0;
}

const char* source_name(Source source) {
  switch (source) {
    case Source::kChain:
      return "chain";
    case Source::kMap:
      return "map";
    case Source::kMissing:
      return "missing";
  }
  return "";
}

// Adds up every range of the source, since one source can have several, as when a missing sector
// lies between two from the map.
uint32_t Salvage::bytes_from(Source source) const {
  uint32_t bytes = 0;
  for (const ByteRange& range : ranges) {
    if (range.source == source) bytes += range.to - range.from;
  }
  return bytes;
}

// An entry of form kNone gives an empty result for which whole() is still true, so a caller cannot
// tell it from an empty file that way.
Salvage salvage_file(SectorIo& io, const uint8_t* entry) {
  Salvage salvage;
  EntryDetails details = entry_details(entry);
  switch (details.form) {
    case DataForm::kSamChain:
    case DataForm::kZxChain:
      salvage_chain(io, entry, details, salvage);
      break;
    case DataForm::kMapArea:
      salvage_area(io, entry, salvage);
      break;
    case DataForm::kNone:
      break;
  }
  return salvage;
}

std::string chain_break_words(const Salvage& salvage) {
  using End = ChainRead::End;
  // Large enough for any two int values: the longest text takes 37 characters and the terminator.
  char at[48];
  std::snprintf(at, sizeof at, "track %d, sector %d", salvage.break_track, salvage.break_sector);
  switch (salvage.chain_end) {
    case End::kEndedEarly:
      return "its chain ends early";
    case End::kOutside:
      return std::string("its chain links outside the disk, to ") + at;
    case End::kDirectory:
      return std::string("its chain links into the directory, to ") + at;
    case End::kLoop:
      return std::string("its chain links back to ") + at + ", a sector it has passed";
    case End::kReadFailed:
      return std::string("its sector at ") + at + " cannot be read";
    default:
      return "";
  }
}

}  // namespace rules
