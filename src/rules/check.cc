// The check reads all four directory tracks, so that live entries hidden
// behind the end of the directory are seen too, and follows each file's
// chain link by link from its first sector, testing each link before it is
// followed. A file whose chain cannot be followed is reported for that
// alone; a chain that can is compared with the entry's map, its count and
// its length. Then the maps are compared with each other, and the names.
#include "rules/check.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "rules/chain.h"
#include "rules/directory.h"

namespace rules {

namespace {

std::string format(const char* pattern, long a, long b = 0, long c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

std::string at(int track_code, int sector) {
  return format("track %ld, sector %ld", track_code, sector);
}

struct Chain {
  std::vector<int> indexes;  // map indexes in chain order
  std::string fault;         // empty when it could be followed to its end
};

Chain follow_chain(SectorIo& io, const uint8_t* entry) {
  uint8_t sector_buffer[kSectorBytes];
  std::vector<bool> passed(kDataSectorCount, false);
  Chain chain;
  int track_code = entry[kEntryFirstTrack];
  int sector = entry[kEntryFirstSector];
  bool first = true;
  while (true) {
    int index = 0;
    const char* whose = first ? "its first sector is" : "its chain links to";
    switch (classify_link(track_code, sector, &index)) {
      case Link::kEnd:
        if (first) chain.fault = "its first sector is " + at(track_code, sector) + ", no sector";
        return chain;
      case Link::kOutside:
        chain.fault = std::string(whose) + " " + at(track_code, sector) + ", outside the disk";
        return chain;
      case Link::kDirectory:
        chain.fault = std::string(whose) + " " + at(track_code, sector) +
                      ", on the directory tracks";
        return chain;
      case Link::kData:
        break;
    }
    if (passed[index]) {
      chain.fault = "its chain loops back to " + at(track_code, sector);
      return chain;
    }
    passed[index] = true;
    if (!io.read(track_code, sector, 1, sector_buffer)) {
      chain.fault = "its sector at " + at(track_code, sector) + " cannot be read";
      return chain;
    }
    chain.indexes.push_back(index);
    track_code = sector_buffer[kLinkTrack];
    sector = sector_buffer[kLinkSector];
    first = false;
  }
}

void check_file(SectorIo& io, const uint8_t* entry, std::vector<Problem>& problems) {
  std::string name = entry_name(entry);
  Chain chain = follow_chain(io, entry);
  if (!chain.fault.empty()) {
    problems.push_back({name, chain.fault});
    return;
  }
  long in_chain = static_cast<long>(chain.indexes.size());
  uint8_t chain_map[kSectorMapBytes] = {};
  for (int index : chain.indexes) set_map_bit(chain_map, index);
  bool same_map = true;
  for (int i = 0; i < kSectorMapBytes; ++i) {
    same_map = same_map && chain_map[i] == entry[kEntrySectorMap + i];
  }
  if (!same_map) {
    problems.push_back({name, "its chain differs from its sector map"});
  }
  if (in_chain != sector_count(entry)) {
    problems.push_back({name, format("its chain has %ld sectors, its entry counts %ld",
                                     in_chain, sector_count(entry))});
  }
  long holds = in_chain * kPayloadBytes - kFileHeaderBytes;
  if (static_cast<long>(file_length(entry)) > holds) {
    problems.push_back({name, format("its length %ld is more than its %ld sectors hold",
                                     static_cast<long>(file_length(entry)), in_chain)});
  }
}

// Sectors two files' maps both claim: one line for each pair of files, in
// the order of the pairs. One table of each sector's claimants makes this
// grow with the sectors claimed, not with the square of the files.
void check_shared_sectors(const std::vector<const uint8_t*>& live,
                          std::vector<Problem>& problems) {
  std::vector<std::vector<size_t>> claimants(kDataSectorCount);
  for (size_t file = 0; file < live.size(); ++file) {
    for (int i = 0; i < kDataSectorCount; ++i) {
      if (map_bit(live[file] + kEntrySectorMap, i)) claimants[i].push_back(file);
    }
  }
  struct Shared {
    int count = 0;
    int first = -1;
  };
  std::map<std::pair<size_t, size_t>, Shared> pairs;
  for (int i = 0; i < kDataSectorCount; ++i) {
    const std::vector<size_t>& files = claimants[i];
    for (size_t a = 0; a < files.size(); ++a) {
      for (size_t b = a + 1; b < files.size(); ++b) {
        Shared& shared = pairs[{files[a], files[b]}];
        if (shared.first < 0) shared.first = i;
        ++shared.count;
      }
    }
  }
  for (const auto& [pair, shared] : pairs) {
    SectorAddress address = map_index_to_address(shared.first);
    problems.push_back(
        {entry_name(live[pair.first]),
         format("claims %ld sectors that ", shared.count) + entry_name(live[pair.second]) +
             " claims too, the first at " + at(address.track_code, address.sector)});
  }
}

void check_names(const std::vector<const uint8_t*>& live, std::vector<Problem>& problems) {
  std::map<std::string, long> count;
  std::vector<std::string> order;
  for (const uint8_t* entry : live) {
    std::string padded(reinterpret_cast<const char*>(entry + kEntryName), kNameBytes);
    if (count[padded]++ == 0) order.push_back(padded);
  }
  for (const std::string& padded : order) {
    if (count[padded] < 2) continue;
    std::string name = padded.substr(0, padded.find_last_not_of(' ') + 1);
    problems.push_back({name, format("%ld files bear this name", count[padded])});
  }
}

}  // namespace

std::vector<Problem> check_disk(SectorIo& io) {
  static uint8_t directory[kDirectoryTrackCount * kDirTrackBytes];
  std::vector<Problem> problems;
  for (int track_code = 0; track_code < kDirectoryTrackCount; ++track_code) {
    Load load = load_dir_track(io, track_code, directory + track_code * kDirTrackBytes);
    if (load == Load::kMsdos) {
      problems.push_back({"", "the disk carries the MS-DOS boot signature: not a Sam disk", true});
      return problems;
    }
    if (load != Load::kLoaded) {
      problems.push_back({"", format("directory track %ld cannot be read", track_code), true});
      return problems;
    }
  }
  std::vector<const uint8_t*> live;
  bool ended = false;
  for (int number = 0; number < kDirectoryTrackCount * kEntriesPerTrack; ++number) {
    const uint8_t* entry = directory + number * kEntryBytes;
    if (ended) {
      if (is_live_entry(entry)) {
        problems.push_back({entry_name(entry),
                            format("entry %ld is live but hidden behind the end of the directory",
                                   number)});
      }
      continue;
    }
    if (is_end_entry(entry)) {
      ended = true;
    } else if (is_live_entry(entry)) {
      live.push_back(entry);
      check_file(io, entry, problems);
    }
  }
  check_shared_sectors(live, problems);
  check_names(live, problems);
  return problems;
}

}  // namespace rules
