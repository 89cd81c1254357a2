// The values every layer shares about the disk in drive 0: the Sam geometry
// and the contract of a format request. Named once, here, at the bottom.
#pragma once

namespace pc {

constexpr int kHeads = 2;
constexpr int kTracks = 80;                // per side
constexpr int kSectorsPerTrack = 10;       // numbered 1..10
constexpr int kSectorBytes = 512;
constexpr int kSizeCode512 = 2;            // size code N: 128 << N bytes
constexpr int kDiskSectors = kHeads * kTracks * kSectorsPerTrack;  // 1600
constexpr long kDiskBytes = static_cast<long>(kDiskSectors) * kSectorBytes;  // 819200
constexpr int kTrackBytes = kSectorsPerTrack * kSectorBytes;

// The directory fills side 0 of tracks 0..3; writes there are ordered.
constexpr int kDirectoryTracks = 4;

// One address field of a format request: what a sector's header holds.
constexpr int kFieldTrack = 0;     // C
constexpr int kFieldHead = 1;      // H
constexpr int kFieldSector = 2;    // R
constexpr int kFieldSizeCode = 3;  // N
constexpr int kAddressFieldBytes = 4;

// The disk type set-disk-type takes for a 720K disk in a 720K drive.
constexpr int kDiskType720k = 0x04;

}  // namespace pc
