// The Sam disk as zedcopy reads and writes it.
//
// 80 tracks on each of two sides, ten 512-byte sectors a track, numbered
// 1..10. A TrackCode is one byte naming a track and its side: 0..79 are side
// 0, 128..207 side 1 (bit 7 is the side). The directory fills side 0 tracks
// 0..3: 80 entries of 256 bytes, two to a sector. The other 1560 sectors hold
// file data; each is a bit of a file's 195-byte sector map, and a file's
// sectors are chained by the link in their last two bytes.
#pragma once

#include <cstdint>
#include <string>

#include "pc/geometry.h"

using pc::kSectorBytes;
using pc::kSectorsPerTrack;
constexpr int kTracksPerSide = pc::kTracks;
using pc::kSide1;

constexpr int kDirectoryTrackCount = pc::kDirectoryTracks;  // TrackCodes 0..3
constexpr int kEntryBytes = 256;
constexpr int kEntriesPerTrack = 20;
constexpr int kDirTrackBytes = kEntriesPerTrack * kEntryBytes;  // 5120

constexpr int kDataSectorCount = 1560;  // map indexes 0..1559
constexpr int kSectorMapBytes = 195;

// Payload of a chain sector: bytes 0..509, the link in 510 and 511. The first
// sector gives its bytes 0..8 to the FileHeader.
constexpr int kLinkTrack = 510;
constexpr int kLinkSector = 511;
constexpr int kPayloadBytes = 510;
constexpr int kFileHeaderBytes = 9;
constexpr int kFirstPayloadBytes = kPayloadBytes - kFileHeaderBytes;  // 501

// Byte offsets within a 256-byte directory entry.
constexpr int kEntryType = 0;          // 0: free; bytes 0 and 1 both 0: end
constexpr int kEntryName = 1;          // 10 bytes, space-padded, no terminator
constexpr int kNameBytes = 10;
constexpr int kEntrySectorCount = 11;  // 2 bytes, high byte first: the only big-endian field
constexpr int kEntryFirstTrack = 13;   // TrackCode of the first sector
constexpr int kEntryFirstSector = 14;  // its sector number
constexpr int kEntrySectorMap = 15;    // 195 bytes
constexpr int kEntryDiskName = 210;    // 10 bytes, first entry of track 0 only
constexpr int kEntryHeaderCopy = 211;  // 9 bytes: the FileHeader again
constexpr int kEntryByte220 = 220;     // 20h in what write mode stores
constexpr int kEntryKdskMiddle = 221;  // 11 bytes carried by the KdskHeader
constexpr int kEntryKdskMiddleBytes = 11;
constexpr int kEntryStartPage = 236;
constexpr int kEntryStartOffset = 237;  // 2 bytes, little-endian
constexpr int kEntryLengthPages = 239;  // bits 14..21 of the length
constexpr int kEntryLengthLow = 240;    // 2 bytes, little-endian, ORed in
constexpr int kEntryKdskTail = 236;     // 14 bytes (236..249) in the KdskHeader
constexpr int kEntryKdskTailBytes = 14;
constexpr int kEntryPlainFlags = 242;   // 3 bytes FFh in a plain file
constexpr int kEntryFlags = 250;        // 3 bytes FFh in what write mode stores

// The MS-DOS boot-sector signature, at bytes 510 and 511 of track 0 sector 1.
constexpr int kBootSignatureOffset = 510;

struct SectorAddress {
  int track_code;
  int sector;
};

// Where map index 0..1559 lies: side 0 tracks 4..79, then side 1 tracks 0..79,
// ten consecutive indexes a track.
SectorAddress map_index_to_address(int index);

bool map_bit(const uint8_t* map, int index);
void set_map_bit(uint8_t* map, int index);

bool is_end_entry(const uint8_t* entry);
bool is_live_entry(const uint8_t* entry);
int sector_count(const uint8_t* entry);
uint32_t file_length(const uint8_t* entry);

// The 10-character space-padded form of a name (a C string, or a field of at
// least 10 bytes), written into `padded` (kPaddedNameBytes, with its NUL).
// Returns padded.
constexpr int kPaddedNameBytes = kNameBytes + 1;
const char* pad_name(const char* name, char* padded);

// A track as the user counts it: "track 5" on side 0, "side 1 track 5
// (code 133)" on side 1 (its code the byte a chain or an entry holds); a
// code of no track as "track 90".
std::string track_words(int track_code);
// The same for a column: "5" on side 0, "1:5" on side 1, the code of no
// track as it is.
std::string track_column(int track_code);
// A sector where the user finds it: "track 5 side 1 sector 4", by map
// index or by track and side.
std::string sector_words(int map_index);
std::string sector_words(int head, int track, int sector);
