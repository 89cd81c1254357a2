/*
 * Walks the directory through a single track buffer: tracks are loaded whole, and each entry goes
 * to a visit as a pointer into that buffer, good only until the next track is loaded.
 * walk_directory runs up to the end entry, and walk_directory_and_behind adds a second, stricter
 * pass over what follows it. find_entry and read_directory are visits over these walks: the first
 * stops at a name, the second copies live entries out, merges their sector maps and then, once the
 * list is complete, resolves subdirectory paths.
 */
#include "rules/directory.h"

#include <cstring>
#include <map>
#include <set>

#include "rules/family.h"

namespace rules {

namespace {

constexpr uint8_t kMasterdosMark = 0x2A;
constexpr uint8_t kSamdosMark = 0x7F;

}  // namespace

bool is_msdos_disk(const uint8_t* first_sector) {
  return first_sector[kBootSignatureOffset] == 0x55 &&
         first_sector[kBootSignatureOffset + 1] == 0xAA;
}

Load load_dir_track(SectorIo& io, int track_code, uint8_t* dir_track) {
  if (!io.read(track_code, 1, kSectorsPerTrack, dir_track)) return Load::kReadFailed;
  // Only track 0 holds the boot sector, so the same two bytes on a later track are ordinary entry
  // data and must not refuse the disk.
  if (track_code == 0 && is_msdos_disk(dir_track)) return Load::kMsdos;
  return Load::kLoaded;
}

namespace {

Load walk_whole_directory(SectorIo& io, uint8_t* dir_track, const EntryVisit& visit) {
  Load load = load_dir_track(io, 0, dir_track);
  if (load != Load::kLoaded) return load;
  // Taken while the buffer still holds track 0; the loop below overwrites it as soon as an entry
  // lies on another track.
  DiskKind kind = disk_kind(dir_track);
  int loaded = 0;
  for (int number = 0; number < kind.entry_count; ++number) {
    Place place = entry_place(number);
    if (place.track_code != loaded) {
      load = load_dir_track(io, place.track_code, dir_track);
      if (load != Load::kLoaded) return load;
      loaded = place.track_code;
    }
    uint8_t* entry = dir_track + place.index * kEntryBytes;
    // A type byte of 0 is let through even in a doubtful place, so that an end entry there can
    // still end the walk.
    if (is_doubtful_place(place) && entry[kEntryType] != 0 && !is_known_type(entry_type(entry))) {
      continue;
    }
    // The visit comes before the end test, so it sees the end entry too, and the test reads the
    // entry as the visit left it.
    if (visit(place, entry) == Step::kStop || is_end_entry(entry)) return Load::kLoaded;
  }
  return Load::kLoaded;
}

}  // namespace

Load walk_directory(SectorIo& io, uint8_t* dir_track, const EntryVisit& visit, Reach reach) {
  if (reach == Reach::kWhole) return walk_whole_directory(io, dir_track, visit);
  for (int track_code = 0; track_code < kDirectoryTrackCount; ++track_code) {
    Load load = load_dir_track(io, track_code, dir_track);
    if (load != Load::kLoaded) return load;
    for (int k = 0; k < kEntriesPerTrack; ++k) {
      uint8_t* entry = dir_track + k * kEntryBytes;
      if (visit({track_code, k}, entry) == Step::kStop || is_end_entry(entry)) {
        return Load::kLoaded;
      }
    }
  }
  return Load::kLoaded;
}

namespace {

// Behind the end nothing vouches for the bytes: sectors never written as
// directory, or an added track that is data on a damaged disk. An entry
// counts there only where it is one a system writes.
bool looks_like_entry(const uint8_t* entry) {
  return is_live_entry(entry) && is_known_type(entry_type(entry)) &&
         sector_count(entry) <= kDataSectorCount;
}

}  // namespace

namespace {

void walk_behind_end(SectorIo& io, uint8_t* dir_track, Place end, Reach reach,
                     const EntryVisit& visit) {
  if (reach == Reach::kFourTracks) {
    // With the end at index 7, entries 8..19 of the track already in the buffer are looked at.
    for (int k = end.index + 1; k < kEntriesPerTrack; ++k) {
      uint8_t* entry = dir_track + k * kEntryBytes;
      if (looks_like_entry(entry) && visit({end.track_code, k}, entry) == Step::kStop) break;
    }
    return;
  }
  // Entry 0 tells the family, and so how far the directory goes.
  int loaded = end.track_code;
  // This replaces the end's own track. With the end on track 2, track 0 is loaded for entry 0, and
  // the loop then loads track 2 again for the entries after the end.
  if (loaded != 0) {
    if (load_dir_track(io, 0, dir_track) != Load::kLoaded) return;
    loaded = 0;
  }
  // A count of added tracks past what MasterDOS writes is damage: the
  // tracks it names are data, and only the four tracks are looked at.
  DiskKind kind = disk_kind(dir_track);
  int entry_count = kind.extra_tracks > kMaxExtraTracks ? kDirectoryTrackCount * kEntriesPerTrack
                                                        : kind.entry_count;
  for (int number = end.number() + 1; number < entry_count; ++number) {
    Place place = entry_place(number);
    if (place.track_code != loaded) {
      if (load_dir_track(io, place.track_code, dir_track) != Load::kLoaded) return;
      loaded = place.track_code;
    }
    uint8_t* entry = dir_track + place.index * kEntryBytes;
    if (looks_like_entry(entry) && visit(place, entry) == Step::kStop) break;
  }
}

}  // namespace

Load walk_directory_and_behind(SectorIo& io, uint8_t* dir_track, const EntryVisit& visit,
                               const EntryVisit& behind, Reach reach) {
  Place last;
  Load load = walk_directory(io, dir_track, [&](Place place, uint8_t* entry) {
    last = place;
    return visit(place, entry);
  }, reach);
  // No entry visited leaves last at track -1, and there is nothing to test. A visit that stopped
  // on an entry other than the end also leaves `behind` uncalled.
  if (load == Load::kLoaded && last.track_code >= 0 &&
      is_end_entry(dir_track + last.index * kEntryBytes)) {
    walk_behind_end(io, dir_track, last, reach, behind);
  }
  return load;
}

std::string entry_name(const uint8_t* entry) {
  std::string name(reinterpret_cast<const char*>(entry + kEntryName), kNameBytes);
  // For a name of ten spaces the search gives npos, and npos + 1 wraps to 0, so the whole string
  // is erased and the name is empty.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

LabelKind label_kind(const uint8_t* first_entry) {
  switch (first_entry[kEntryDiskName] & 0x7F) {
    case kMasterdosMark:
      return LabelKind::kMasterdos;
    case kSamdosMark:
      return LabelKind::kSamdos;
    default:
      return LabelKind::kName;
  }
}

// Searches tracks 0..3 only, the default reach. On a match the walk stops at once, so dir_track
// still holds the entry's track and place.index finds it there.
Found find_entry(SectorIo& io, uint8_t* dir_track, const char* padded) {
  Found found;
  found.load = walk_directory(io, dir_track, [&](Place place, uint8_t* entry) {
    if (is_end_entry(entry)) found.end_met = true;
    if (!is_live_entry(entry) ||
        std::memcmp(entry + kEntryName, padded, kNameBytes) != 0) {
      return Step::kGoOn;
    }
    found.place = place;
    return Step::kStop;
  });
  return found;
}

}  // namespace rules

namespace rules {

Directory read_directory(SectorIo& io) {
  std::vector<uint8_t> dir_track(kDirTrackBytes);
  Directory directory;
  bool behind_end = false;
  auto add = [&](Place place, uint8_t* entry) {
    // Copied before the live test, because the label and the disk's kind are needed even when
    // entry 0 holds no live file.
    if (place.number() == 0) std::memcpy(directory.first_entry, entry, kEntryBytes);
    if (!is_live_entry(entry)) return Step::kGoOn;
    DiskFile file;
    file.place = place;
    file.behind_end = behind_end;
    std::memcpy(file.entry, entry, kEntryBytes);
    directory.files.push_back(file);
    directory.sectors_counted += sector_count(entry);
    for (int i = 0; i < kSectorMapBytes; ++i) {
      // Merging counts a shared sector once, while sectors_counted adds it for each file: two
      // files of 10 sectors sharing 2 give a sum of 20 but 18 bits.
      directory.used_map[i] |= entry[kEntrySectorMap + i];
    }
    return Step::kGoOn;
  };
  auto add_behind = [&](Place place, uint8_t* entry) {
    behind_end = true;
    return add(place, entry);
  };
  directory.load = walk_directory_and_behind(io, dir_track.data(), add, add_behind, Reach::kWhole);
  DiskKind kind = disk_kind(directory.first_entry);
  directory.entry_count = kind.entry_count;
  directory.reserved_sectors = reserved_sector_count(kind);
  reserve_directory(kind, directory.used_map);
  set_subdirectory_paths(directory.files, nullptr);
  return directory;
}

void set_subdirectory_paths(std::vector<DiskFile>& files, std::vector<bool>* loops) {
  // The pointers lead into `files`, so the vector must not grow or be reordered while this map is
  // in use.
  std::map<int, const uint8_t*> directories;  // the first DIR entry of each number
  for (const DiskFile& file : files) {
    if (entry_type(file.entry) != kMasterdosDir) continue;
    directories.emplace(entry_details(file.entry).directory_number, file.entry);
  }
  for (DiskFile& file : files) {
    std::vector<std::string> names{entry_name(file.entry)};
    std::set<int> met;
    int own = entry_details(file.entry).directory_number;
    // A directory's own number counts as met from the start. With DIR 3 inside 5 and DIR 5 inside
    // 3, the walk from 3 adds 5, comes back to 3 and reports the loop.
    if (own >= 0) met.insert(own);
    bool loop = false;
    for (int inside = entry_details(file.entry).subdirectory; inside >= 0;) {
      if (!met.insert(inside).second) {
        loop = true;
        break;
      }
      auto holder = directories.find(inside);
      if (holder == directories.end()) break;
      // The walk goes outward, so each holder is put in front of the names found so far.
      names.insert(names.begin(), entry_name(holder->second));
      inside = entry_details(holder->second).subdirectory;
    }
    file.path.clear();
    for (const std::string& name : names) file.path += (file.path.empty() ? "" : "/") + name;
    file.names = names;
    // One flag per file in the order of `files`; the caller passes an empty vector so that both
    // share an index.
    if (loops != nullptr) loops->push_back(loop);
  }
}

int free_sector_count(const uint8_t* used_map) {
  int count = 0;
  for (int i = 0; i < kDataSectorCount; ++i) count += map_bit(used_map, i) ? 0 : 1;
  return count;
}

}  // namespace rules
