/*
 * Reads the raw bytes of directory entries, in two halves that share no state. The first takes
 * entry 0, decides which system wrote the disk, and from that gives the size of the directory, the
 * place of each numbered entry and the data sectors the directory uses up. The second takes one
 * entry, masks out its type and lets entry_details choose the rules by which the other bytes are
 * read. Offsets up to 255 are read without a check, so a caller must pass a full entry.
 */
#include "rules/family.h"

#include <cstdio>
#include <cstring>

#include "disk/layout.h"

namespace rules {

namespace {

constexpr int kBdosMark = 232;  // "BDOS" in entry 0 bytes 232..235
constexpr int kMasterdosSerial = 252;
constexpr int kMasterdosExtraTracks = 255;
constexpr uint8_t kNoLabel = 0x2A;  // '*'

// Low byte first: bytes 0x00, 0x40 give 16384.
uint16_t word_at(const uint8_t* entry, int offset) {
  return static_cast<uint16_t>(entry[offset] | entry[offset + 1] << 8);
}

std::string trimmed(std::string text) {
  // For a text of spaces only, find_last_not_of gives npos, and npos + 1 is 0, so the whole text
  // is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string label_bytes(const uint8_t* bytes, int count, bool clear_bit7) {
  std::string label;
  for (int i = 0; i < count; ++i) {
    char c = static_cast<char>(clear_bit7 ? bytes[i] & 0x7F : bytes[i]);
    // Tested after bit 7 is cleared, so with clear_bit7 a byte of 0x80 ends the label too.
    if (c == '\0') break;  // as zedcopy's listing prints it: up to a 0 byte
    label += c;
  }
  return trimmed(label);
}

}  // namespace

bool has_bdos_mark(const uint8_t* entry) {
  return std::memcmp(entry + kBdosMark, "BDOS", 4) == 0;
}

DiskKind disk_kind(const uint8_t* first_entry) {
  DiskKind kind;
  const uint8_t* label = first_entry + kEntryDiskName;
  // The mark must be tested first: on a BDOS disk bytes 250..255 are label characters, which the
  // code below would read as a serial number and a track count.
  if (has_bdos_mark(first_entry)) {
    kind.family = Family::kBdos;
    // The label lies in two pieces of the entry, joined here so that trailing spaces are trimmed
    // from the whole and not from each piece.
    uint8_t sixteen[kNameBytes + kBdosLabelTailBytes];
    std::memcpy(sixteen, label, kNameBytes);
    std::memcpy(sixteen + kNameBytes, first_entry + kBdosLabelTail, kBdosLabelTailBytes);
    kind.label = label_bytes(sixteen, sizeof sixteen, false);
    return kind;
  }
  // With one of these as the first label byte the defaults stand: SAMDOS, no label, 4 tracks, 80
  // entries.
  if (label[0] == 0x00 || label[0] == 0x7F || label[0] == 0xFF) return kind;
  kind.family = Family::kMasterdos;
  // A label that starts with '*', with or without bit 7, counts as none, but the disk is still
  // MasterDOS and its serial and track count are read.
  if ((label[0] & 0x7F) != kNoLabel) kind.label = label_bytes(label, kNameBytes, true);
  kind.serial = word_at(first_entry, kMasterdosSerial);
  kind.extra_tracks = first_entry[kMasterdosExtraTracks];
  int tracks = kFirstExtraTrack + kind.extra_tracks;
  // Byte 255 can name more tracks than a side has: 255 gives 4 + 255 = 259, held to 80.
  kind.directory_tracks = tracks < kTracksPerSide ? tracks : kTracksPerSide;
  if (kind.directory_tracks > kFirstExtraTrack) {
    // The 2 are the entries that track 4 sector 1 would hold. With 5 extra tracks, 9 * 20 - 2 =
    // 178 entries.
    kind.entry_count = kind.directory_tracks * kEntriesPerTrack - 2;
  }
  return kind;
}

const char* family_name(Family family) {
  switch (family) {
    case Family::kSamdos:
      return "SAMDOS";
    case Family::kMasterdos:
      return "MasterDOS";
    case Family::kBdos:
      return "BDOS";
  }
  return "";
}

Place entry_place(int number) {
  int first_tracks = kDirectoryTrackCount * kEntriesPerTrack;
  // Expects 0 <= number < entry_count and checks neither end. Entry 79 is track 3, index 19.
  if (number < first_tracks) return {number / kEntriesPerTrack, number % kEntriesPerTrack};
  int past = number - first_tracks;
  // Track 4 holds 18 entries: its first sector is not directory.
  constexpr int kOnFirstExtraTrack = kEntriesPerTrack - kEntriesNotOnFirstExtraTrack;
  // Indexes 0 and 1 of track 4 are skipped: entry 80 is at index 2 and entry 97 at index 19. Entry
  // 98 then opens track 5 at index 0.
  if (past < kOnFirstExtraTrack) return {kFirstExtraTrack, past + kEntriesNotOnFirstExtraTrack};
  past -= kOnFirstExtraTrack;
  return {kFirstExtraTrack + 1 + past / kEntriesPerTrack, past % kEntriesPerTrack};
}

bool is_doubtful_place(const Place& place) {
  // With 35 added tracks the directory ends at track 38, so 39 is the first doubtful one.
  return place.track_code >= kFirstExtraTrack + kMaxExtraTracks;
}

void reserve_directory(const DiskKind& kind, uint8_t* used_map) {
  if (kind.directory_tracks <= kFirstExtraTrack) return;
  // Starts at 1 because bit 0 is track 4 sector 1, which stays a data sector. Six directory tracks
  // set bits 1..19. Bits already set are left alone.
  for (int i = 1; i < (kind.directory_tracks - kFirstExtraTrack) * kSectorsPerTrack; ++i) {
    set_map_bit(used_map, i);
  }
}

int reserved_sector_count(const DiskKind& kind) {
  if (kind.directory_tracks <= kFirstExtraTrack) return 0;
  // Must agree with the loop in reserve_directory: six directory tracks give 2 * 10 - 1 = 19.
  return (kind.directory_tracks - kFirstExtraTrack) * kSectorsPerTrack - 1;
}

}  // namespace rules

namespace rules {

namespace {

constexpr int kZxLengthHigh = 210;
constexpr int kZxTapeType = 211;
constexpr int kZxLength = 212;
constexpr int kZxStart = 214;
constexpr int kZxProgramLength = 216;
constexpr int kZxAutorun = 218;
constexpr int kSamCompression = 220;
constexpr int kSamDetail = 221;  // array name length, screen mode, BASIC offsets
constexpr int kSamArrayName = 222;
constexpr int kSamExecutePage = 242;
constexpr int kSamExecuteOffset = 243;
constexpr int kSamDate = 245;
constexpr int kDirNumber = 250;
constexpr int kSubdirectory = 254;
// 48 * 1024 bytes, and below it 128 * 1024 + 1. They stand in for the length only when a
// snapshot's entry records 0.
constexpr uint32_t kZx48Length = 49152;
constexpr uint32_t kZx128Length = 131073;

int map_sector_total(const uint8_t* entry) {
  int count = 0;
  for (int i = 0; i < kDataSectorCount; ++i) count += map_bit(entry + kEntrySectorMap, i);
  return count;
}

bool is_sam_type(int type) {
  // Takes in the driver types, whose entries are read by the SAM rules, but not DIR (21), which
  // has a branch of its own in entry_details.
  return (type >= kSamBasic && type <= kSamScreen) || type == kDriverApp || type == kDriverBoot;
}

bool has_zx_header(int type) {
  // Wider than chain_opens_with_header: OPENTYPE and UNIDOS CREATE have the header fields in the
  // entry, but no copy of them is counted at the start of their data.
  return (type >= kZxBasic && type <= kZxCode) || type == kZxScreen || type == kOpentype ||
         type == kUnidosCreate;
}

uint32_t zx_length(const uint8_t* entry) {
  // A 24-bit length whose top byte lies apart from the other two: 1 at 210 and a word of 0 at 212
  // make 65536.
  return static_cast<uint32_t>(entry[kZxLengthHigh]) << 16 | word_at(entry, kZxLength);
}

// "a", "z$": the letter a ZX array header names in its high start byte.
std::string zx_array_name(const uint8_t* entry, bool strings) {
  // The low five bits number the letter from 1: 0x81 gives "a", and 0x9A gives "z", or "z$" for
  // strings.
  int letter = entry[kZxStart + 1] & 0x1F;
  if (letter < 1 || letter > 26) return "";
  return std::string(1, static_cast<char>('a' + letter - 1)) + (strings ? "$" : "");
}

std::string sam_date(const uint8_t* entry) {
  const uint8_t* d = entry + kSamDate;  // day, month, year - 1900, hour, minute
  // Unused bytes, such as a day or month of 0, give an empty date. The day is held to 31 in every
  // month, so 31 February would pass.
  if (d[0] < 1 || d[0] > 31 || d[1] < 1 || d[1] > 12 || d[3] > 23 || d[4] > 59) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1900 + d[2], d[1], d[0], d[3],
                d[4]);
  return text;
}

void sam_details(const uint8_t* entry, EntryDetails& details) {
  int type = details.type;
  details.length = file_length(entry);
  details.compressed = (entry[kSamCompression] >> 2 & 1) != 0;
  details.start = page_form_address(entry[kEntryStartPage], word_at(entry, kEntryStartOffset));
  uint8_t execute_page = entry[kSamExecutePage];
  uint16_t execute_offset = word_at(entry, kSamExecuteOffset);
  if (type == kSamBasic) {
    // A page of 0xFF means no autorun; otherwise the offset field holds a line number, not an
    // address.
    if (execute_page != 0xFF) details.autorun_line = execute_offset;
    for (int i = 0; i < 3; ++i) {
      const uint8_t* value = entry + kSamDetail + 3 * i;
      // Takes off the 16384 that page_form_address adds, leaving an offset and not an address.
      // Page 1 with the word 0x8064 gives 16384 + 100 = 16484.
      details.basic_offsets[i] = page_form_address(value[0], word_at(value, 1)) - 16384;
    }
    // The numeric variables follow the program, so their offset is also its length.
    details.program_length = details.basic_offsets[0];
  } else if (type == kSamNumberArray || type == kSamStringArray) {
    int name_length = entry[kSamDetail] & 0x0F;
    // Four bits can say up to 15, so the length is held to the size of the name field.
    if (name_length > kNameBytes) name_length = kNameBytes;
    details.array_name.assign(reinterpret_cast<const char*>(entry + kSamArrayName), name_length);
  } else if (type == kSamScreen) {
    // The two bits count from 0, the modes from 1: a stored 3 is MODE 4.
    details.screen_mode = (entry[kSamDetail] & 0x03) + 1;
  } else if (execute_page != 0xFF) {
    // Formed otherwise than the start address: the whole page byte counts and no 16384 is added.
    // Page 2 with offset 0x8064 gives 32868.
    details.execute = long{execute_page} * 16384 + (execute_offset & 0x3FFF);
  }
  // The entry that carries a BDOS disk's mark has the label's last
  // characters in bytes 250..255, where MasterDOS keeps a subdirectory.
  uint8_t subdirectory = entry[kSubdirectory];
  if (subdirectory != 0x00 && subdirectory != 0xFF && !has_bdos_mark(entry)) {
    details.subdirectory = subdirectory;
  }
  details.date = sam_date(entry);
}

// A +D saves a ZX file of types 1..4 and 7 as its tape header and block:
// the chain opens with the 9 bytes of the header the entry also holds in
// 211..219, then the block, whose length the header gives.
bool chain_opens_with_header(int type) {
  return (type >= kZxBasic && type <= kZxCode) || type == kZxScreen;
}

void zx_details(const uint8_t* entry, EntryDetails& details) {
  int type = details.type;
  details.form = DataForm::kZxChain;
  // A caller skips this many bytes of the first sector to reach the file's own, so 9 here for a
  // type without the copy would lose data.
  details.header_bytes = chain_opens_with_header(type) ? kFileHeaderBytes : 0;
  details.length = zx_length(entry);
  details.zx_tape_type = entry[kZxTapeType];
  uint16_t start = word_at(entry, kZxStart);
  uint16_t last = word_at(entry, kZxAutorun);
  switch (type) {
    case kZxBasic:
      details.program_length = word_at(entry, kZxProgramLength);
      // A high byte of 0x80 or more means no autorun, so line numbers stay below 32768.
      if (entry[kZxAutorun + 1] < 0x80) details.autorun_line = last;
      break;
    case kZxNumberArray:
    case kZxStringArray:
      details.array_name = zx_array_name(entry, type == kZxStringArray);
      break;
    case kZxCode:
    case kZxScreen:
      details.start = start;
      // The word that is the autorun line of a BASIC program is the execute address here, with 0
      // for none; a SCREEN$ gets none.
      if (type == kZxCode && last != 0) details.execute = last;
      break;
    default:
      break;
  }
}

}  // namespace

int entry_type(const uint8_t* entry) { return entry[kEntryType] & 0x1F; }
bool is_protected(const uint8_t* entry) { return (entry[kEntryType] & 0x40) != 0; }
bool is_hidden(const uint8_t* entry) { return (entry[kEntryType] & 0x80) != 0; }

std::string type_name(int type) {
  // The table lists 24 names; the language fills slots 24..31 with null, so they become "TYPE n"
  // just as 14 and 15 do.
  static const char* const kNames[32] = {
      "FREE",          "ZX BASIC",        "ZX NUMBER ARRAY", "ZX STRING ARRAY",
      "ZX CODE",       "ZX SNAPSHOT 48K", "ZX MICRODRIVE",   "ZX SCREEN$",
      "SPECIAL",       "ZX SNAPSHOT 128K", "OPENTYPE",       "ZX EXECUTE",
      "UNIDOS DIR",    "UNIDOS CREATE",   nullptr,           nullptr,
      "BASIC",         "NUMBER ARRAY",    "STRING ARRAY",    "CODE",
      "SCREEN$",       "DIR",             "DRIVER APP",      "DRIVER BOOT",
  };
  if (type >= 0 && type < 32 && kNames[type] != nullptr) return kNames[type];
  return "TYPE " + std::to_string(type);
}

const char* type_system(int type) {
  // is_sam_type takes the driver types as well, so the second test leaves them to the MasterDOS
  // line below.
  if (is_sam_type(type) && type < kDriverApp) return "SAM";
  if (type == kMasterdosDir || type == kDriverApp || type == kDriverBoot) return "MasterDOS";
  if (type == kUnidosDir || type == kUnidosCreate) return "UniDOS";
  if (type == kSpecial) return "+D";
  if (type >= kZxBasic && type <= kZxExecute) return "+D";
  return "";
}

// type_system gives an empty string, not null, for an unused code, so its first character can be
// read.
bool is_known_type(int type) { return type != 0 && type_system(type)[0] != '\0'; }

uint32_t page_form_address(uint8_t page, uint16_t offset) {
  // Pages are 16K and page 0 starts at 16384. The top two bits of the offset are dropped, so page
  // 1 with 0x8000 gives 32768.
  return static_cast<uint32_t>(page & 0x1F) * 16384 + (offset & 0x3FFF) + 16384;
}

EntryDetails entry_details(const uint8_t* entry) {
  EntryDetails details;
  details.type = entry_type(entry);
  details.is_protected = is_protected(entry);
  details.is_hidden = is_hidden(entry);
  int type = details.type;
  if (is_sam_type(type)) {
    sam_details(entry, details);
  } else if (has_zx_header(type)) {
    zx_details(entry, details);
  } else if (type == kMasterdosDir) {
    // A DIR entry has no data to read, so its length stays 0.
    details.form = DataForm::kNone;
    details.directory_number = entry[kDirNumber];
    uint8_t subdirectory = entry[kSubdirectory];
    if (subdirectory != 0x00 && subdirectory != 0xFF) details.subdirectory = subdirectory;
    details.date = sam_date(entry);
  } else if (type == kSpecial || type == kUnidosDir) {
    details.form = DataForm::kMapArea;
    details.header_bytes = 0;
    // The length is worked out from the map, in whole sectors: three bits set give 1536 bytes.
    details.length = static_cast<uint32_t>(map_sector_total(entry)) * kSectorBytes;
  } else if (type == kZxSnapshot48 || type == kZxSnapshot128 || type == kZxMicrodrive ||
             type == kZxExecute) {
    details.form = DataForm::kZxChain;
    details.header_bytes = 0;
    details.length = zx_length(entry);
    // Some entries record no length. Snapshots then get their fixed size, ZX EXECUTE one sector's
    // payload, and ZX MICRODRIVE the payload of all its mapped sectors.
    if (details.length == 0) {
      details.length = type == kZxSnapshot48    ? kZx48Length
                       : type == kZxSnapshot128 ? kZx128Length
                       : type == kZxExecute     ? kPayloadBytes
                                                : static_cast<uint32_t>(map_sector_total(entry)) *
                                                      kPayloadBytes;
    }
  } else {
    // A code no system uses: read as the SAM types are, so that its bytes
    // can still be copied off.
    details.length = file_length(entry);
  }
  // Type 0 takes the last branch too, so an erased entry is read by the SAM rules until its type
  // is put back.
  return details;
}

}  // namespace rules
