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
// File data begins on the track behind it.
constexpr int kDirectoryTracks = 4;
constexpr int kFirstDataTrack = kDirectoryTracks;

// A TrackCode: one byte naming a track and its side, 0..79 side 0 and
// 128..207 side 1 (bit 7 is the side).
constexpr int kSide1 = 128;
constexpr int head_of(int track_code) { return track_code >= kSide1 ? 1 : 0; }
constexpr int track_of(int track_code) { return track_code - head_of(track_code) * kSide1; }

// Where a sector lies in a raw image: track by track, side 0 then side 1 of
// each, sectors 1..10 in order.
constexpr long raw_image_offset(int head, int track, int sector) {
  return ((static_cast<long>(track) * kHeads + head) * kSectorsPerTrack + sector - 1) *
         kSectorBytes;
}

// The layout a format lays down: the gaps between sectors (in reading and
// writing, and as formatted) and the byte that fills a formatted sector.
constexpr int kGapLength = 0x1B;
constexpr int kFormatGapLength = 0x6C;
constexpr int kFillByte = 0x00;

// One address field of a format request: what a sector's header holds.
constexpr int kFieldTrack = 0;     // C
constexpr int kFieldHead = 1;      // H
constexpr int kFieldSector = 2;    // R
constexpr int kFieldSizeCode = 3;  // N
constexpr int kAddressFieldBytes = 4;

// The disk type set-disk-type takes for a 720K disk in a 720K drive.
constexpr int kDiskType720k = 0x04;

}  // namespace pc
