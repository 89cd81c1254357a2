// The check reads the whole directory as the disk's family gives it (all of
// it, so that live entries hidden behind the end of the directory are seen
// too), and follows each file's chain link by link from its first sector,
// testing each link before it is followed. A file whose chain cannot be
// followed is reported for that alone; a chain that can is compared with the
// entry's map, its count and its length. Then one table of each sector's
// owner finds the sectors two files claim, and the names are compared.
//
// What a disk's own system tolerates is a warning: a map or a count that
// disagrees with a chain that can still be followed, on a disk another
// system wrote or in a file of another system's type.
#include "rules/check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "rules/chain.h"
#include "rules/directory.h"
#include "rules/family.h"

namespace rules {

namespace {

std::string format(const char* pattern, long a, long b = 0, long c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

std::string sectors(long count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors");
}

std::string at(int track_code, int sector) {
  return track_words(track_code) + ", sector " + std::to_string(sector);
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

// The sectors that are directory: tracks 0..3 by their place, the added
// tracks of a MasterDOS directory by this map.
struct Judge {
  Family family;
  uint8_t reserved[kSectorMapBytes] = {};
};

Chain follow_whole_chain(SectorIo& io, const uint8_t* entry, const Judge& judge) {
  Chain chain = follow_chain(io, entry);
  for (size_t k = 0; k < chain.indexes.size() && chain.fault.empty(); ++k) {
    if (!map_bit(judge.reserved, chain.indexes[k])) continue;
    SectorAddress address = map_index_to_address(chain.indexes[k]);
    chain.fault = std::string(k == 0 ? "its first sector is" : "its chain links to") + " " +
                  at(address.track_code, address.sector) + ", on the directory tracks";
  }
  return chain;
}

// A map that claims sectors the chain does not use costs only room. A
// chain sector its map does not claim is one a write may give to another
// file, destroying this one.
void check_map(const DiskFile& file, const Chain& chain, std::vector<Problem>& problems) {
  uint8_t chain_map[kSectorMapBytes] = {};
  long outside = 0;
  int first_outside = 0;
  for (int index : chain.indexes) {
    set_map_bit(chain_map, index);
    if (map_bit(file.entry + kEntrySectorMap, index)) continue;
    if (outside++ == 0) first_outside = index;
  }
  long beyond = 0;
  for (int i = 0; i < kDataSectorCount; ++i) {
    beyond += map_bit(file.entry + kEntrySectorMap, i) && !map_bit(chain_map, i);
  }
  if (outside > 0) {
    SectorAddress address = map_index_to_address(first_outside);
    problems.push_back(file_problem(
        file, "its chain uses " + sectors(outside) + " its map does not claim, the first at " +
                  at(address.track_code, address.sector)));
  } else if (beyond > 0) {
    problems.push_back(file_problem(
        file, "its map claims " + sectors(beyond) + " its chain does not use", true));
  }
}

void check_file(SectorIo& io, const DiskFile& file, const Judge& judge,
                std::vector<Problem>& problems) {
  const uint8_t* entry = file.entry;
  EntryDetails details = entry_details(entry);
  if (details.form == DataForm::kNone || details.form == DataForm::kMapArea) return;
  Chain chain = follow_whole_chain(io, entry, judge);
  if (!chain.fault.empty()) {
    problems.push_back(file_problem(file, chain.fault));
    return;
  }
  bool sam = details.form == DataForm::kSamChain;
  // SAMDOS reads and writes by these: on its own disks they must agree.
  bool tolerated = !(sam && judge.family == Family::kSamdos && details.type >= kSamBasic);
  long in_chain = static_cast<long>(chain.indexes.size());
  check_map(file, chain, problems);
  // A chain one sector longer than the count, which the length needs whole,
  // loads byte for byte: the DOS follows the chain to the length.
  long needed = (static_cast<long>(details.length) + details.header_bytes + kPayloadBytes - 1) /
                kPayloadBytes;
  bool one_more_needed = in_chain == sector_count(entry) + 1 && needed == in_chain;
  if (in_chain != sector_count(entry)) {
    problems.push_back(file_problem(
        file, format("its chain has %ld sectors, its entry counts %ld", in_chain, sector_count(entry)),
        tolerated || one_more_needed));
  }
  long holds = in_chain * kPayloadBytes - details.header_bytes;
  if (details.compressed || static_cast<long>(details.length) <= holds) return;
  const char* says = sam ? "its length %ld" : "its ZX header's length %ld";
  problems.push_back(file_problem(
      file, format((std::string(says) + " is more than its %ld sectors hold").c_str(),
                   static_cast<long>(details.length), in_chain)));
}

// One table of each sector's claimants: a sector of the added directory
// that a map claims is reported for that file, and sectors two files' maps
// both claim are reported once for each pair of files, in the order of the
// pairs. This grows with the sectors claimed, not with the square of the
// files.
void check_owners(const std::vector<DiskFile>& files, const Judge& judge,
                  std::vector<Problem>& problems) {
  std::vector<std::vector<size_t>> claimants(kDataSectorCount);
  for (size_t f = 0; f < files.size(); ++f) {
    if (entry_details(files[f].entry).form == DataForm::kNone) continue;
    long on_directory = 0;
    int first_on_directory = 0;
    for (int i = 0; i < kDataSectorCount; ++i) {
      if (!map_bit(files[f].entry + kEntrySectorMap, i)) continue;
      if (map_bit(judge.reserved, i)) {
        if (on_directory++ == 0) first_on_directory = i;
      } else {
        claimants[i].push_back(f);
      }
    }
    if (on_directory > 0) {
      SectorAddress address = map_index_to_address(first_on_directory);
      problems.push_back(file_problem(
          files[f], format("its map claims %ld sectors of the directory, the first at ", on_directory) +
                        at(address.track_code, address.sector)));
    }
  }
  struct Shared {
    long count = 0;
    int first = -1;
  };
  std::map<std::pair<size_t, size_t>, Shared> pairs;
  for (int i = 0; i < kDataSectorCount; ++i) {
    const std::vector<size_t>& holders = claimants[i];
    for (size_t a = 0; a < holders.size(); ++a) {
      for (size_t b = a + 1; b < holders.size(); ++b) {
        Shared& shared = pairs[{holders[a], holders[b]}];
        if (shared.first < 0) shared.first = i;
        ++shared.count;
      }
    }
  }
  for (const auto& [pair, shared] : pairs) {
    SectorAddress address = map_index_to_address(shared.first);
    problems.push_back(file_problem(files[pair.first],
                                    format("claims %ld sectors that ", shared.count) +
                                        files[pair.second].path + " claims too, the first at " +
                                        at(address.track_code, address.sector)));
  }
}

void check_names(const std::vector<DiskFile>& files, std::vector<Problem>& problems) {
  std::map<std::vector<std::string>, long> count;
  std::vector<const DiskFile*> order;
  for (const DiskFile& file : files) {
    if (file.behind_end) continue;  // no DOS finds it by its name
    if (count[file.names]++ == 0) order.push_back(&file);
  }
  for (const DiskFile* file : order) {
    if (count[file->names] < 2) continue;
    problems.push_back(file_problem(*file, format("%ld files bear this name", count[file->names])));
  }
}

void check_subdirectories(const std::vector<DiskFile>& files, const std::vector<bool>& loops,
                          std::vector<Problem>& problems) {
  std::map<int, int> directories;
  for (const DiskFile& file : files) {
    EntryDetails details = entry_details(file.entry);
    if (details.form == DataForm::kNone) ++directories[details.directory_number];
  }
  for (size_t f = 0; f < files.size(); ++f) {
    int inside = entry_details(files[f].entry).subdirectory;
    if (loops[f]) {
      problems.push_back(file_problem(files[f], "its subdirectories hold each other in a loop"));
    } else if (inside >= 0 && !directories.empty() && directories.count(inside) == 0) {
      problems.push_back(file_problem(
          files[f], format("it lives in subdirectory %ld, which no entry names", inside), true));
    }
  }
}

Problem disk_problem(const std::string& what) {
  Problem problem;
  problem.what = what;
  problem.whole_disk = true;
  return problem;
}

Judge judge_for(const DiskKind& kind) {
  Judge judge;
  judge.family = kind.family;
  reserve_directory(kind, judge.reserved);
  return judge;
}

}  // namespace

Problem file_problem(const DiskFile& file, const std::string& what, bool warning) {
  Problem problem;
  problem.file = file.path;
  problem.names = file.names;
  problem.what = what;
  problem.warning = warning;
  return problem;
}

std::vector<Problem> check_disk(SectorIo& io) {
  std::vector<Problem> problems;
  std::vector<uint8_t> directory(static_cast<size_t>(kTracksPerSide) * kDirTrackBytes);
  Load load = load_dir_track(io, 0, directory.data());
  if (load == Load::kMsdos) {
    problems.push_back(disk_problem("the disk carries the MS-DOS boot signature: not a Sam disk"));
    return problems;
  }
  DiskKind kind = disk_kind(directory.data());
  if (kind.extra_tracks > kMaxExtraTracks) {
    problems.push_back(disk_problem(format("entry 0 counts %ld directory tracks past the first "
                                           "four, more than the %ld MasterDOS writes",
                                           kind.extra_tracks, kMaxExtraTracks)));
  }
  for (int track_code = 0; track_code < kind.directory_tracks; ++track_code) {
    if (track_code > 0) load = load_dir_track(io, track_code, directory.data() + track_code * kDirTrackBytes);
    if (load != Load::kLoaded) {
      problems.push_back(disk_problem(format("directory track %ld cannot be read", track_code)));
      return problems;
    }
  }
  std::vector<DiskFile> files;
  bool ended = false;
  for (int number = 0; number < kind.entry_count; ++number) {
    Place place = entry_place(number);
    const uint8_t* entry = directory.data() + place.track_code * kDirTrackBytes + place.index * kEntryBytes;
    if (is_doubtful_place(place) && entry[kEntryType] != 0 && !is_known_type(entry_type(entry))) {
      continue;
    }
    if (ended) {
      // A file behind the end is one the disk's own DOS may still load (a
      // boot file): a note, and its chain and sectors checked as any file's.
      if (is_live_entry(entry)) {
        DiskFile hidden;
        hidden.place = place;
        hidden.behind_end = true;
        std::memcpy(hidden.entry, entry, kEntryBytes);
        hidden.path = entry_name(entry);
        hidden.names = {hidden.path};
        problems.push_back(file_problem(
            hidden, format("entry %ld is live but hidden behind the end of the directory", number),
            true));
        if (is_known_type(entry_type(entry)) && sector_count(entry) <= kDataSectorCount) {
          files.push_back(hidden);
        }
      }
      continue;
    }
    if (is_end_entry(entry)) {
      ended = true;
    } else if (is_live_entry(entry)) {
      DiskFile file;
      file.place = place;
      std::memcpy(file.entry, entry, kEntryBytes);
      files.push_back(file);
    }
  }
  std::vector<bool> loops;
  set_subdirectory_paths(files, &loops);
  Judge judge = judge_for(kind);
  for (const DiskFile& file : files) check_file(io, file, judge, problems);
  check_subdirectories(files, loops, problems);
  check_owners(files, judge, problems);
  check_names(files, problems);
  return problems;
}

}  // namespace rules
