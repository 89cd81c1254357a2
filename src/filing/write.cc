// Write mode: a DOS file is copied onto the disk, into the entry of the Sam
// file of the same padded name or into the first entry that is free.
//
// One scan of the directory both chooses the entry and builds the UsedMap,
// the sectors of every other live file. Where several live entries bear the
// name, the last is replaced and the earlier ones keep their sectors: the map
// of the entry chosen so far is held aside and goes into the UsedMap as soon
// as a later entry of the name takes its place. The map of the copy being
// replaced is kept out of the new copy's way while there is room for both.
//
// Nothing reaches the disk before the chain is written, and the directory
// track that holds the new entry is written once, after the chain.
#include "filing/write.h"

#include <cstdio>
#include <cstring>

#include "disk/disk_op.h"
#include "disk/layout.h"
#include "filing/chain.h"
#include "host/host.h"

namespace {

constexpr uint8_t kPlainType = 0x13;
constexpr uint8_t kPlainStartPage = 1;
constexpr uint16_t kPlainStartOffset = 0x8000;
constexpr int kSectorCountLimit = 32768;  // the count is a signed 16-bit value

uint8_t used_map[kSectorMapBytes];
// The map of the live entry of the name chosen so far.
uint8_t chosen_map[kSectorMapBytes];

struct Choice {
  int track_code = -1;  // none chosen
  int index = 0;
};

struct DosFile {
  std::FILE* file;
  uint64_t size;
};

// Only a regular file is read; a FIFO that nobody writes cannot hang the
// run. Its size comes from the open file.
bool open_dos_file(const char* name, DosFile* dos) {
  host::Handle fd = host::open_for_reading(name, &dos->size);
  if (fd == host::kNoHandle) return false;
  dos->file = host::stream_for(fd, "rb");
  return dos->file != nullptr;
}

void merge_into_used_map(const uint8_t* map) {
  for (int i = 0; i < kSectorMapBytes; ++i) used_map[i] |= map[i];
}

Choice scan_directory(const char* padded, uint8_t* dir_track) {
  Choice chosen;
  std::memset(chosen_map, 0, sizeof chosen_map);
  for (int track_code = 0; track_code < kDirectoryTrackCount; ++track_code) {
    load_dir_track(track_code, dir_track);
    for (int k = 0; k < kEntriesPerTrack; ++k) {
      const uint8_t* entry = dir_track + k * kEntryBytes;
      const uint8_t* map = entry + kEntrySectorMap;
      if (is_live_entry(entry)) {
        if (std::memcmp(entry + kEntryName, padded, kNameBytes) != 0) {
          merge_into_used_map(map);
          continue;
        }
        std::printf("Overwriting %s\n", padded);
        merge_into_used_map(chosen_map);
        std::memcpy(chosen_map, map, kSectorMapBytes);
        chosen = {track_code, k};
      } else if (chosen.track_code < 0) {
        chosen = {track_code, k};
      }
      if (is_end_entry(entry)) return chosen;
    }
  }
  return chosen;
}

// A KdskHeader is taken only when it is whole and gives a type: a type of 0
// would make the entry free, or end the directory and hide what follows.
bool has_kdsk_header(std::FILE* file, uint64_t size) {
  uint8_t start[kKdskType + 1];
  size_t got = std::fread(start, 1, sizeof start, file);
  return size >= kKdskHeaderBytes && got == sizeof start &&
         std::memcmp(start, kKdskMagic, kKdskMagicBytes) == 0 &&
         start[kKdskType] != 0;
}

void set_plain_fields(uint8_t* entry, const char* padded, uint64_t size) {
  entry[kEntryType] = kPlainType;
  std::memcpy(entry + kEntryName, padded, kNameBytes);
  entry[kEntryStartPage] = kPlainStartPage;
  entry[kEntryStartOffset] = kPlainStartOffset & 0xFF;
  entry[kEntryStartOffset + 1] = kPlainStartOffset >> 8;
  entry[kEntryLengthPages] = static_cast<uint8_t>(size >> 14);
  entry[kEntryLengthLow] = static_cast<uint8_t>(size);
  entry[kEntryLengthLow + 1] = static_cast<uint8_t>(size >> 8);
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

// While the disk has room for both, a replacement goes into sectors the old
// copy does not hold, so that the old copy stays whole until its entry is
// rewritten; only without that room are its sectors reused. False (and the
// map cleared again) when there is not room for both.
bool alloc_beside_old_copy(uint8_t* map, int16_t sectors) {
  uint8_t used_by_both[kSectorMapBytes];
  for (int i = 0; i < kSectorMapBytes; ++i) used_by_both[i] = used_map[i] | chosen_map[i];
  if (alloc_sectors(map, used_by_both, sectors) == 0) return true;
  std::memset(map, 0, kSectorMapBytes);
  return false;
}

enum class Copy { kWritten, kNoRoom, kReadFailed };

// Builds the entry for the file and writes its chain. With no room nothing
// has been written. A read of the DOS file that failed has left zeros in
// the chain where its data should be: the entry must not name that chain.
Copy copy_into_entry(uint8_t* entry, const char* padded, const DosFile& dos) {
  std::memset(entry, 0, kEntryBytes);
  uint64_t sectors = (dos.size + kFileHeaderBytes + kPayloadBytes - 1) / kPayloadBytes;
  if (has_kdsk_header(dos.file, dos.size)) {
    std::fseek(dos.file, kKdskMagicBytes, SEEK_SET);
    read_kdsk_header(dos.file, entry);
  } else {
    std::fseek(dos.file, 0, SEEK_SET);
    set_plain_fields(entry, padded, dos.size);
  }
  set_common_fields(entry, sectors);
  if (sectors >= kSectorCountLimit) return Copy::kNoRoom;
  uint8_t* map = entry + kEntrySectorMap;
  if (!alloc_beside_old_copy(map, static_cast<int16_t>(sectors)) &&
      alloc_sectors(map, used_map, static_cast<int16_t>(sectors)) != 0) {
    return Copy::kNoRoom;
  }
  write_chain(entry, dos.file);
  return std::ferror(dos.file) ? Copy::kReadFailed : Copy::kWritten;
}

}  // namespace

void copy_to_disk(const char* argument, uint8_t* dir_track) {
  std::memset(used_map, 0, sizeof used_map);
  char padded[kNameBytes + 1];
  std::memcpy(padded, pad_name(argument), sizeof padded);
  DosFile dos;
  if (!open_dos_file(argument, &dos)) {
    std::printf("Couldn't open %s for reading\n", argument);
    return;
  }
  Choice chosen = scan_directory(padded, dir_track);
  Copy copy = Copy::kNoRoom;
  if (chosen.track_code >= 0) {
    load_dir_track(chosen.track_code, dir_track);
    copy = copy_into_entry(dir_track + chosen.index * kEntryBytes, padded, dos);
  }
  switch (copy) {
    case Copy::kWritten:
      disk_op(kCommandWrite, dir_track, kRetries, chosen.track_code, 1,
              kSectorsPerTrack);
      break;
    case Copy::kNoRoom:
      std::printf("No room for file %s\n", argument);
      break;
    case Copy::kReadFailed:
      // The directory stays as it was; the sectors written belong to no
      // entry (or, when a file was being replaced, its old entry stands).
      std::printf("Couldn't read %s\n", argument);
      break;
  }
  std::fclose(dos.file);
}
