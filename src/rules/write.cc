#include "rules/write.h"

#include <cstring>
#include <vector>

#include "disk/kdsk_header.h"
#include "rules/chain.h"
#include "rules/family.h"

namespace rules {

namespace {

constexpr uint8_t kPlainType = 0x13;
constexpr uint8_t kPlainStartPage = 1;
constexpr uint16_t kPlainStartOffset = 0x8000;
constexpr int kSectorCountLimit = 32768;  // the count is a signed 16-bit value

struct Choice {
  Load load = Load::kLoaded;
  Place place;
  bool replacing = false;
  uint8_t used_map[kSectorMapBytes] = {};
  uint8_t old_map[kSectorMapBytes] = {};  // the live entry of the name chosen
  DiskKind kind;
  // With Claimed::kMapsAndChains: every live entry the walk met, behind the
  // end of the directory too, whose chain is then followed.
  std::vector<DiskFile> live;
};

void merge(uint8_t* into, const uint8_t* map) {
  for (int i = 0; i < kSectorMapBytes; ++i) into[i] |= map[i];
}

// A MasterDOS directory's added tracks belong to no file's map: they go
// into the UsedMap so that no file is ever given them.
// Live entries behind the end of the directory are never matched or chosen,
// as the DOS lists none of them, but their sectors stay theirs.
void choose_entry(SectorIo& io, uint8_t* dir_track, const char* padded, const PutWay& way,
                  const std::function<void()>& on_overwrite, Choice& chosen) {
  auto keep_live = [&](Place place, const uint8_t* entry) {
    if (way.claimed != Claimed::kMapsAndChains || !is_live_entry(entry)) return;
    chosen.live.emplace_back();
    chosen.live.back().place = place;
    std::memcpy(chosen.live.back().entry, entry, kEntryBytes);
  };
  auto visit = [&](Place place, uint8_t* entry) {
    keep_live(place, entry);
    if (place.number() == 0) {
      chosen.kind = disk_kind(entry);
      reserve_directory(chosen.kind, chosen.used_map);
    }
    const uint8_t* map = entry + kEntrySectorMap;
    if (is_live_entry(entry)) {
      if (std::memcmp(entry + kEntryName, padded, kNameBytes) != 0 ||
          (way.reach == Reach::kWhole && !lives_in(entry, way.subdirectory))) {
        merge(chosen.used_map, map);
        return Step::kGoOn;
      }
      on_overwrite();
      merge(chosen.used_map, chosen.old_map);
      std::memcpy(chosen.old_map, map, kSectorMapBytes);
      chosen.place = place;
      chosen.replacing = true;
    } else if (chosen.place.track_code < 0 && !is_doubtful_place(place)) {
      chosen.place = place;
    }
    return Step::kGoOn;
  };
  auto behind = [&](Place place, uint8_t* entry) {
    keep_live(place, entry);
    merge(chosen.used_map, entry + kEntrySectorMap);
    return Step::kGoOn;
  };
  chosen.load = walk_directory_and_behind(io, dir_track, visit, behind, way.reach);
}

// Every live file's chain, followed: a sector it reaches outside its map is
// still its own. The file being replaced is left out, as its map is.
void claim_chains(SectorIo& io, Choice& chosen) {
  for (const DiskFile& file : chosen.live) {
    bool replaced = chosen.replacing && file.place.track_code == chosen.place.track_code &&
                    file.place.index == chosen.place.index;
    if (!replaced) mark_chain(io, file.entry, chosen.used_map);
  }
}

// A walk of tracks 0..3 alone does not see the files of a MasterDOS
// directory's added entries: their sectors go into the UsedMap all the same.
// Every added entry counts, the end of the directory notwithstanding.
bool merge_added_entries(SectorIo& io, uint8_t* dir_track, const DiskKind& kind,
                         Choice& chosen) {
  int loaded = -1;
  for (int number = kDirectoryTrackCount * kEntriesPerTrack; number < kind.entry_count; ++number) {
    Place place = entry_place(number);
    if (place.track_code != loaded) {
      if (load_dir_track(io, place.track_code, dir_track) != Load::kLoaded) return false;
      loaded = place.track_code;
    }
    const uint8_t* entry = dir_track + place.index * kEntryBytes;
    if (!is_live_entry(entry)) continue;
    if (is_doubtful_place(place) && !is_known_type(entry_type(entry))) continue;
    merge(chosen.used_map, entry + kEntrySectorMap);
  }
  return true;
}

// Entry 0 also tells the disk's family. A file written into it keeps what
// the family cannot do without: a MasterDOS directory's added tracks (its
// label and serial with them), which would otherwise be lost with every
// file in them, and BDOS's mark and label.
void keep_disk_bytes(const DiskKind& kind, DiskBytes disk_bytes, const uint8_t* old_entry,
                     uint8_t* entry) {
  auto keep = [&](int from, int to) {
    std::memcpy(entry + from, old_entry + from, static_cast<size_t>(to - from + 1));
  };
  if (kind.family == Family::kBdos) {
    keep(kEntryDiskName, kEntryDiskName + kNameBytes - 1);
    keep(232, 235);
    keep(250, 255);
  } else if (kind.family == Family::kMasterdos &&
             (disk_bytes == DiskBytes::kAlways || kind.extra_tracks != 0)) {
    keep(kEntryDiskName, kEntryDiskName + kNameBytes - 1);
    keep(252, 253);  // the serial
    keep(255, 255);  // the added directory tracks; 254 is the file's own
  }
}

constexpr int kEntrySaveFlags = 232;  // 4 bytes FFh in what SAVE writes

void set_plain_fields(uint8_t* entry, const char* padded, uint64_t size) {
  entry[kEntryType] = kPlainType;
  std::memcpy(entry + kEntryName, padded, kNameBytes);
  entry[kEntryStartPage] = kPlainStartPage;
  entry[kEntryStartOffset] = kPlainStartOffset & 0xFF;
  entry[kEntryStartOffset + 1] = kPlainStartOffset >> 8;
  set_sam_length(entry, size);
  std::memset(entry + kEntryPlainFlags, 0xFF, 3);
}

void set_common_fields(uint8_t* entry, uint64_t sectors) {
  entry[kEntrySectorCount] = static_cast<uint8_t>(sectors >> 8);
  entry[kEntrySectorCount + 1] = static_cast<uint8_t>(sectors);
  entry[kEntryDiskName] = 0;
  build_file_header(entry, entry + kEntryHeaderCopy);
  entry[kEntryByte220] = 0x20;
  std::memset(entry + kEntryFlags, 0xFF, 3);
}

void build_entry(uint8_t* entry, const char* padded, const HostFile& host,
                 const PutWay& way, uint64_t sectors) {
  std::memset(entry, 0, kEntryBytes);
  if (has_kdsk_header(host.file, host.size)) {
    std::fseek(host.file, kKdskMagicBytes, SEEK_SET);
    read_kdsk_header(host.file, entry);
    if (way.header_name == HeaderName::kReplaced) {
      std::memcpy(entry + kEntryName, padded, kNameBytes);
    }
    // A ZX file's length is in its ZX header (210..213), not here.
    if (way.lengths == Lengths::kSamForm && entry_type(entry) >= kSamBasic) {
      set_sam_length(entry, file_length(entry));
    }
  } else {
    std::fseek(host.file, 0, SEEK_SET);
    set_plain_fields(entry, padded, host.size);
  }
  set_common_fields(entry, sectors);
  if (host.as_saved) {
    std::memset(entry + kEntryHeaderCopy + 5, 0xFF, 2);
    std::memset(entry + kEntrySaveFlags, 0xFF, 4);
    std::memset(entry + kEntryFlags, 0, 3);
  }
}

// The new copy's sectors: beside the old copy (and what the run freed)
// while there is room, else where the old copy's sectors are free too.
// False when neither fits.
bool allocate(uint8_t* map, const Choice& chosen, const uint8_t* freed_in_run,
              int16_t sectors) {
  uint8_t used_by_both[kSectorMapBytes];
  std::memcpy(used_by_both, chosen.used_map, kSectorMapBytes);
  merge(used_by_both, chosen.old_map);
  if (freed_in_run != nullptr) {
    uint8_t used_by_all[kSectorMapBytes];
    std::memcpy(used_by_all, used_by_both, kSectorMapBytes);
    merge(used_by_all, freed_in_run);
    if (alloc_sectors(map, used_by_all, sectors) == 0) return true;
    std::memset(map, 0, kSectorMapBytes);
  }
  if (alloc_sectors(map, used_by_both, sectors) == 0) return true;
  std::memset(map, 0, kSectorMapBytes);
  return alloc_sectors(map, chosen.used_map, sectors) == 0;
}

// The first sector of track 4 is a data sector, which the chain just
// written may hold: the buffer's copy of it, read before, is not written.
bool write_dir_track(SectorIo& io, int track_code, uint8_t* dir_track) {
  if (track_code == kFirstExtraTrack) {
    return io.write(track_code, 2, kSectorsPerTrack - 1, dir_track + kSectorBytes);
  }
  return io.write(track_code, 1, kSectorsPerTrack, dir_track);
}

}  // namespace

void set_sam_length(uint8_t* entry, uint64_t length) {
  entry[kEntryLengthPages] = static_cast<uint8_t>(length >> 14);
  entry[kEntryLengthLow] = static_cast<uint8_t>(length);
  entry[kEntryLengthLow + 1] = static_cast<uint8_t>(length >> 8 & 0x3F);
}

bool lives_in(const uint8_t* entry, int subdirectory) {
  EntryDetails details = entry_details(entry);
  return details.form != DataForm::kNone && details.subdirectory == subdirectory;
}

bool is_top_level_file(const uint8_t* entry) { return lives_in(entry, kNoSubdirectory); }

bool has_kdsk_header(std::FILE* file, uint64_t size) {
  uint8_t start[kKdskType + 1];
  size_t got = std::fread(start, 1, sizeof start, file);
  return size >= kKdskHeaderBytes && got == sizeof start &&
         std::memcmp(start, kKdskMagic, kKdskMagicBytes) == 0 && start[kKdskType] != 0;
}

bool kdsk_header_name(const HostFile& host, char* name) {
  std::fseek(host.file, 0, SEEK_SET);
  bool has = has_kdsk_header(host.file, host.size) &&
             std::fread(name, 1, kNameBytes, host.file) == static_cast<size_t>(kNameBytes);
  std::fseek(host.file, 0, SEEK_SET);
  return has;
}

uint64_t sectors_for_size(uint64_t size) {
  return (size + kFileHeaderBytes + kPayloadBytes - 1) / kPayloadBytes;
}

PutResult put_file(SectorIo& io, uint8_t* dir_track, const char* padded,
                   const HostFile& host, const PutWay& way,
                   const std::function<void()>& on_overwrite) {
  Choice chosen;
  PutResult result;
  uint64_t sectors = sectors_for_size(host.size);
  result.sectors_needed = sectors < kSectorCountLimit ? static_cast<int>(sectors) : kSectorCountLimit;
  choose_entry(io, dir_track, padded, way, on_overwrite, chosen);
  if (chosen.load == Load::kLoaded && way.reach == Reach::kFourTracks &&
      !merge_added_entries(io, dir_track, chosen.kind, chosen)) {
    chosen.load = Load::kReadFailed;
  }
  if (chosen.load == Load::kLoaded) claim_chains(io, chosen);
  result.place = chosen.place;
  result.replaced = chosen.replacing;
  result.sectors_free = free_sector_count(chosen.used_map);
  auto fail = [&](Put put) {
    result.put = put;
    return result;
  };
  if (chosen.load == Load::kMsdos) return fail(Put::kMsdos);
  if (chosen.load != Load::kLoaded) return fail(Put::kDiskFailed);
  if (chosen.replacing && way.replace == Replace::kRefused) return fail(Put::kExists);
  if (chosen.place.track_code < 0) return fail(Put::kNoEntry);
  // The buffer holds the last track walked, which need not be the chosen one.
  Load load = load_dir_track(io, chosen.place.track_code, dir_track);
  if (load == Load::kMsdos) return fail(Put::kMsdos);
  if (load != Load::kLoaded) return fail(Put::kDiskFailed);
  uint8_t* entry = dir_track + chosen.place.index * kEntryBytes;
  uint8_t old_entry[kEntryBytes];
  std::memcpy(old_entry, entry, kEntryBytes);
  const uint8_t* label = old_entry + kEntryDiskName;
  build_entry(entry, padded, host, way, sectors);
  if (way.label == Label::kKept && chosen.place.number() == 0 && label[0] != 0) {
    std::memcpy(entry + kEntryDiskName, label, kNameBytes);
  }
  if (chosen.place.number() == 0) keep_disk_bytes(chosen.kind, way.disk_bytes, old_entry, entry);
  // After the disk's own bytes, of which byte 254 is none: a file in a
  // subdirectory is in it wherever its entry lies.
  if (way.reach == Reach::kWhole && way.subdirectory != kNoSubdirectory) {
    entry[kEntrySubdirectory] = static_cast<uint8_t>(way.subdirectory);
  }
  if (sectors >= kSectorCountLimit ||
      !allocate(entry + kEntrySectorMap, chosen, way.freed_in_run,
                static_cast<int16_t>(sectors))) {
    return fail(Put::kNoRoom);
  }
  if (!write_chain(io, entry, host.file)) return fail(Put::kDiskFailed);
  // A read of the host file that failed has left zeros in the chain where
  // its data should be: the entry must not name that chain.
  if (std::ferror(host.file)) return fail(Put::kReadFailed);
  if (!write_dir_track(io, chosen.place.track_code, dir_track)) return fail(Put::kDiskFailed);
  if (way.freed_in_run != nullptr && chosen.replacing) merge(way.freed_in_run, chosen.old_map);
  return result;
}

}  // namespace rules
