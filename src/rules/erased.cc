/*
 * Lists the erased entries of a directory, works out how much of each file is left, and puts a
 * chosen one back. erased_files gathers candidates in one walk of the directory, then reads each
 * one's first sector, sets the type told from it in a private copy of the entry, and has judge
 * follow the chain against the live files' used map. restore_erased takes that result as it
 * stands, so it must come from a listing made since the disk last changed. In a shorter restore
 * the data sectors are written first and the directory track last.
 */
#include "rules/erased.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "rules/family.h"
#include "rules/write.h"

namespace rules {

namespace {

constexpr int kZxTapeType = 211;
constexpr int kZxTapeCode = 3;
// The ZX Spectrum's display memory starts at 16384 and takes 6144 bytes of pixels and 768 of
// attributes, 6912 in all. told_type calls a CODE header with both values a SCREEN$.
constexpr uint16_t kZxScreenStart = 16384;
constexpr uint32_t kZxScreenLength = 6912;

// Types 16..20 only: DIR (21) and the two driver types (22, 23) are left out, so told_type does
// not put those back.
bool is_sam_type(int type) { return type >= kSamBasic && type <= kSamScreen; }

int live_claimant(const Directory& directory, int index) {
  for (size_t f = 0; f < directory.files.size(); ++f) {
    if (map_bit(directory.files[f].entry + kEntrySectorMap, index)) return static_cast<int>(f);
  }
  // No live file's map has the bit, so a number in taken_by can be -1 and must be tested before it
  // is used as an index.
  return -1;
}

std::string counted_sectors(size_t count) {
  return std::to_string(count) + (count == 1 ? " sector" : " sectors") + " taken by later files";
}

// Judges one erased entry whose type has been put back.
void judge(SectorIo& io, const Directory& directory, ErasedFile& file) {
  const uint8_t* map = file.entry + kEntrySectorMap;
  for (int i = 0; i < kDataSectorCount; ++i) {
    // Counts a sector as taken when both the erased map and the used map have it. The two lists
    // grow together: item n of taken_by belongs to item n of taken.
    if (!map_bit(map, i) || !map_bit(directory.used_map, i)) continue;
    file.taken.push_back(i);
    file.taken_by.push_back(live_claimant(directory, i));
  }
  Salvage salvage = salvage_file(io, file.entry);
  for (int k = 0; k < salvage.chain_sectors; ++k) {
    int index = salvage.sectors[k];
    // Stops at the first sector lost, because the way to the rest led through its link. A chain
    // 10, 11, 12 with 11 in use keeps just 10, even when 12 is free.
    if (!map_bit(map, index) || map_bit(directory.used_map, index)) break;
    file.kept.push_back(index);
  }
  int header = entry_details(file.entry).header_bytes;
  // For an empty list this unsigned sum wraps round, so the next line tests for empty before using
  // it. Three kept sectors behind a 9-byte header hold 3 * kPayloadBytes - 9.
  uint32_t holds = static_cast<uint32_t>(file.kept.size()) * kPayloadBytes - header;
  file.kept_bytes = file.kept.empty() ? 0 : std::min<uint32_t>(holds, salvage.data.size());
  // As a live file's chain may hold fewer sectors than its entry counts (one
  // written with a KDSK header can end in a sector of zeros).
  bool whole = file.taken.empty() && salvage.whole() &&
               static_cast<int>(file.kept.size()) == salvage.chain_sectors &&
               salvage.chain_sectors <= sector_count(file.entry);
  if (whole) {
    file.state = ErasedState::kWhole;
  } else if (file.kept.empty()) {
    file.state = ErasedState::kGone;
    file.why = file.taken.empty() ? chain_break_words(salvage)
                                  : "its first sector is taken by a later file";
    // Nothing is taken and the chain has no break, so the first sector is missing from the entry's
    // own map.
    if (file.why.empty()) file.why = "its chain does not agree with its map";
  } else {
    file.state = ErasedState::kPartly;
    // Taken sectors come before a chain break as the reason given, even when both are found.
    if (!file.taken.empty()) {
      file.why = counted_sectors(file.taken.size());
    } else {
      std::string words = chain_break_words(salvage);
      file.why = words.empty() ? "its chain does not agree with its map" : words;
    }
  }
}

// True when a FileHeader repeats the entry's length and start. The first
// entry of track 0 gives its header copy's bytes to the disk's label.
bool header_agrees(const uint8_t* entry, const uint8_t* header) {
  return header[1] == entry[kEntryLengthLow] && header[2] == entry[kEntryLengthLow + 1] &&
         header[3] == entry[kEntryStartOffset] && header[4] == entry[kEntryStartOffset + 1] &&
         header[7] == entry[kEntryLengthPages] && header[8] == entry[kEntryStartPage];
}

}  // namespace

const char* erased_state_name(ErasedState state) {
  switch (state) {
    case ErasedState::kWhole:
      return "whole";
    case ErasedState::kPartly:
      return "partly overwritten";
    case ErasedState::kGone:
      return "gone";
  }
  return "";
}

int told_type(const uint8_t* entry, const uint8_t* first_sector) {
  int byte = first_sector[0];
  // A stray byte in 16..20 is not proof enough: the entry must bear it out, by its header copy's
  // type or by the same length and start.
  if (is_sam_type(byte) &&
      (entry[kEntryHeaderCopy] == byte || header_agrees(entry, first_sector))) {
    return byte;
  }
  int tape = entry[kZxTapeType];
  if (tape > kZxTapeCode || first_sector[0] != tape) return 0;
  // Tape types 0, 1 and 2 become types 1, 2 and 3; tape type 3 needs the start and length to tell
  // CODE from SCREEN$.
  if (tape < kZxTapeCode) return kZxBasic + tape;
  uint16_t start = static_cast<uint16_t>(entry[214] | entry[215] << 8);
  uint32_t length = static_cast<uint32_t>(entry[212] | entry[213] << 8);
  return start == kZxScreenStart && length == kZxScreenLength ? kZxScreen : kZxCode;
}

std::vector<ErasedFile> erased_files(SectorIo& io, const Directory& directory) {
  std::vector<ErasedFile> found;
  std::vector<uint8_t> dir_track_bytes(kDirTrackBytes);
  uint8_t* dir_track = dir_track_bytes.data();
  walk_directory(
      io, dir_track,
      [&](Place place, uint8_t* entry) {
        if (is_live_entry(entry) || is_end_entry(entry) || sector_count(entry) == 0) {
          return Step::kGoOn;
        }
        ErasedFile file;
        file.place = place;
        // dir_track is one buffer for the whole walk, so the entry is copied out before the walk
        // goes on.
        std::memcpy(file.entry, entry, kEntryBytes);
        found.push_back(file);
        return Step::kGoOn;
      },
      Reach::kWhole);
  uint8_t sector[kSectorBytes];
  for (ErasedFile& file : found) {
    int index = 0;
    // The address is checked first, so one that is not a data sector does not reach io.read.
    bool first_read =
        classify_link(file.entry[kEntryFirstTrack], file.entry[kEntryFirstSector], &index) ==
            Link::kData &&
        io.read(file.entry[kEntryFirstTrack], file.entry[kEntryFirstSector], 1, sector);
    // Changes the copy, not the disk. The bare number has neither the protected nor the hidden
    // bit, so a restored file has neither. It must be set before judge, where entry_details picks
    // the header size by type.
    file.entry[kEntryType] = static_cast<uint8_t>(first_read ? told_type(file.entry, sector) : 0);
    if (file.entry[kEntryType] == 0) {
      file.why = first_read ? "no type can be told from its first sector"
                            : "its first sector cannot be read";
      // The state keeps its default, kGone, and the lists stay empty.
      continue;
    }
    judge(io, directory, file);
  }
  return found;
}

namespace {

// Lowers a SAM file's length, in its entry, its header copy and the
// FileHeader of its first sector.
void set_shorter_length(uint8_t* entry, uint8_t* header, uint32_t length) {
  set_sam_length(entry, length);
  for (uint8_t* copy : {entry + kEntryHeaderCopy, header}) {
    // The same three positions header_agrees compares for the length; type and start stay as they
    // are.
    copy[1] = entry[kEntryLengthLow];
    copy[2] = entry[kEntryLengthLow + 1];
    copy[7] = entry[kEntryLengthPages];
  }
}

bool write_sector(SectorIo& io, int index, uint8_t* buffer) {
  SectorAddress address = map_index_to_address(index);
  return io.write(address.track_code, address.sector, 1, buffer);
}

bool read_sector(SectorIo& io, int index, uint8_t* buffer) {
  SectorAddress address = map_index_to_address(index);
  return io.read(address.track_code, address.sector, 1, buffer);
}

// Makes the entry and its kept sectors a shorter file of its own.
bool shorten(SectorIo& io, uint8_t* entry, const ErasedFile& file, std::string* failure) {
  uint8_t buffer[kSectorBytes];
  std::memset(entry + kEntrySectorMap, 0, kSectorMapBytes);
  for (int index : file.kept) set_map_bit(entry + kEntrySectorMap, index);
  // High byte first, unlike the words told_type reads: 300 sectors are stored as 1, 44.
  entry[kEntrySectorCount] = static_cast<uint8_t>(file.kept.size() >> 8);
  entry[kEntrySectorCount + 1] = static_cast<uint8_t>(file.kept.size() & 0xFF);
  // file.kept must not be empty, as front() and back() are undefined on an empty vector.
  int first = file.kept.front();
  int last = file.kept.back();
  if (!read_sector(io, first, buffer)) return *failure = sector_words(first), false;
  set_shorter_length(entry, buffer, file.kept_bytes);
  // A link of 0, 0 ends the chain. When one sector is both first and last, its new length and its
  // link go out in a single write.
  if (last == first) buffer[kLinkTrack] = buffer[kLinkSector] = 0;
  if (!write_sector(io, first, buffer)) return *failure = sector_words(first), false;
  if (last == first) return true;
  if (!read_sector(io, last, buffer)) return *failure = sector_words(last), false;
  buffer[kLinkTrack] = buffer[kLinkSector] = 0;
  if (!write_sector(io, last, buffer)) return *failure = sector_words(last), false;
  return true;
}

}  // namespace

bool restore_erased(SectorIo& io, const ErasedFile& file, bool shorter, std::string* failure) {
  std::vector<uint8_t> dir_track_bytes(kDirTrackBytes);
  uint8_t* dir_track = dir_track_bytes.data();
  if (load_dir_track(io, file.place.track_code, dir_track) != Load::kLoaded) {
    *failure = "its directory track cannot be read";
    return false;
  }
  uint8_t* entry = dir_track + file.place.index * kEntryBytes;
  std::memcpy(entry, file.entry, kEntryBytes);
  // Up to here the entry is back only in memory. If a sector fails, the directory on the disk
  // still has it free, though the first sector may already hold the shorter length.
  if (shorter && !shorten(io, entry, file, failure)) return false;
  if (io.write(file.place.track_code, 1, kSectorsPerTrack, dir_track)) return true;
  *failure = "its directory track cannot be written";
  return false;
}

}  // namespace rules
