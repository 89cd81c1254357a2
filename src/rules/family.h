// The disk systems that write Sam disks, told apart by the first entry of
// the directory, and what each means by the bytes of an entry.
//
// SAMDOS keeps the 80 entries of tracks 0..3. MasterDOS may add directory
// tracks (byte 255 of entry 0 counts them beyond the first four): tracks
// 4 .. 3 + E of side 0, all but track 4 sector 1, which stays a data sector
// where a boot file begins. BDOS keeps a 16-character label. The files of
// the +D / DISCiPLE / UniDOS systems (ZX Spectrum files) share a SAMDOS
// directory and are told by their type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/place.h"

namespace rules {

enum class Family { kSamdos, kMasterdos, kBdos };

// The largest count of added directory tracks MasterDOS writes.
constexpr int kMaxExtraTracks = 35;

struct DiskKind {
  Family family = Family::kSamdos;
  std::string label;      // as the disk holds it (bit 7 cleared); empty: none
  int serial = -1;        // MasterDOS: bytes 252..253; -1 for the others
  int extra_tracks = 0;   // MasterDOS: byte 255 as it stands
  // Side 0 tracks 0 .. directory_tracks - 1 are directory (never more than
  // the side holds, even when byte 255 names more).
  int directory_tracks = 4;
  int entry_count = 80;   // entries the directory holds
};

// A BDOS label has six characters more than the others, in entry 0's
// bytes 250..255.
constexpr int kBdosLabelTail = 250;
constexpr int kBdosLabelTailBytes = 6;

DiskKind disk_kind(const uint8_t* first_entry);
// Bytes 232..235 are "BDOS": the entry that carries a BDOS disk's label.
bool has_bdos_mark(const uint8_t* entry);
const char* family_name(Family family);

// Entry n of a directory, 0 .. entry_count - 1: its track and index there
// (the same on every disk; entry_count says how many there are).
Place entry_place(int number);
// Where entries past 35 added tracks lie: read only where they look like
// entries, and never given a new file.
bool is_doubtful_place(const Place& place);

// Sets in used_map the data sectors that are directory: none on a four-track
// directory, else track 4 sectors 2..10 and tracks 5 .. directory_tracks - 1.
void reserve_directory(const DiskKind& kind, uint8_t* used_map);
// The number of those sectors.
int reserved_sector_count(const DiskKind& kind);

}  // namespace rules

namespace rules {

// Byte 0 of an entry: the type in bits 0..4, bit 6 protected, bit 7 hidden.
int entry_type(const uint8_t* entry);
bool is_protected(const uint8_t* entry);
bool is_hidden(const uint8_t* entry);

enum FileType : int {
  kZxBasic = 1,
  kZxNumberArray = 2,
  kZxStringArray = 3,
  kZxCode = 4,
  kZxSnapshot48 = 5,
  kZxMicrodrive = 6,
  kZxScreen = 7,
  kSpecial = 8,
  kZxSnapshot128 = 9,
  kOpentype = 10,
  kZxExecute = 11,
  kUnidosDir = 12,
  kUnidosCreate = 13,
  kSamBasic = 16,
  kSamNumberArray = 17,
  kSamStringArray = 18,
  kSamCode = 19,
  kSamScreen = 20,
  kMasterdosDir = 21,
  kDriverApp = 22,
  kDriverBoot = 23,
};

// The name its system gives each type 0..31 ("ZX SNAPSHOT 48K"; "TYPE 27"
// for a code no system uses).
std::string type_name(int type);
// The system that writes the type: "SAM", "+D", "MasterDOS", ...; empty for
// a code no system uses.
const char* type_system(int type);
bool is_known_type(int type);

// How a file's data lies on the disk.
enum class DataForm {
  kSamChain,  // a chain whose first sector opens with the 9-byte header
  kZxChain,   // a chain; types 1..4 and 7 open with a copy of the ZX header
  kMapArea,   // the map's sectors in map order, 512 bytes each, no chain
  kNone,      // no data of its own (a MasterDOS subdirectory)
};

// An address in the page form of the entry: page (bits 0..4) and an offset.
uint32_t page_form_address(uint8_t page, uint16_t offset);

// What an entry says of its file, by its type's own rules. Fields a type
// does not have are left at their "none" values.
struct EntryDetails {
  int type = 0;
  bool is_protected = false;
  bool is_hidden = false;
  DataForm form = DataForm::kSamChain;
  // The bytes of the first sector before the file's own: the 9-byte header
  // copy of the SAM types and of the ZX files saved with a ZX header.
  int header_bytes = 9;
  uint32_t length = 0;            // the file's bytes (for a compressed file:
                                  // as it is once expanded)
  bool compressed = false;        // MasterBASIC's compression (SAM types)
  long start = -1;                // load address
  long execute = -1;              // execute address (CODE types)
  long autorun_line = -1;         // BASIC / ZX BASIC
  long program_length = -1;       // BASIC / ZX BASIC: the program before its variables
  uint32_t basic_offsets[3] = {}; // SAM BASIC: numeric variables, gap, string variables
  std::string array_name;         // arrays, SAM or ZX
  int screen_mode = 0;            // SAM SCREEN$: MODE 1..4
  int zx_tape_type = -1;          // +D / UniDOS files with a ZX header
  int subdirectory = -1;          // MasterDOS: the subdirectory it lives in
  int directory_number = -1;      // MasterDOS DIR: its own number
  std::string date;               // "2004-09-07 12:02" where MasterDOS keeps one
};

EntryDetails entry_details(const uint8_t* entry);

}  // namespace rules
