// Where an entry lies in the directory. Tracks 0..3 of side 0 hold 20
// entries each. A MasterDOS directory's added tracks follow: track 4, whose
// first sector stays a data sector where a boot file begins, holds 18, and
// each later one 20.
#pragma once

#include "disk/layout.h"

namespace rules {

// The first of the added directory tracks; its sector 1 is a data sector.
constexpr int kFirstExtraTrack = 4;
// The entries of track 4's first sector, which is no directory.
constexpr int kEntriesNotOnFirstExtraTrack = 2;

// An entry's directory track and its index 0..19 there.
struct Place {
  int track_code = -1;  // -1: none
  int index = 0;
  // 0..79 on tracks 0..3, then 80..97 on track 4, then 20 a track.
  int number() const {
    if (track_code < kFirstExtraTrack) return track_code * kEntriesPerTrack + index;
    return kFirstExtraTrack * kEntriesPerTrack - kEntriesNotOnFirstExtraTrack +
           (track_code - kFirstExtraTrack) * kEntriesPerTrack + index;
  }
};

}  // namespace rules
