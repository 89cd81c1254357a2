// Small helpers the test files share: data that shows where each byte came
// from, lists of map indexes, the disk traffic of a fake BIOS, and a disk
// whose every sector tells where it lies.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fake_bios.h"

// `length` bytes that differ by position and by payload, so that a byte in
// the wrong place or a payload out of order shows; `seed` tells files apart.
std::string pattern(size_t length, int seed);

// The map indexes from..to - 1.
std::vector<int> range(int from, int to);

// One transfer as the fake BIOS was asked for it.
struct Transfer {
  int command, track_code, sector, count;
  bool operator==(const Transfer& other) const {
    return command == other.command && track_code == other.track_code &&
           sector == other.sector && count == other.count;
  }
};
std::ostream& operator<<(std::ostream& out, const Transfer& transfer);
std::vector<Transfer> transfers(const FakeBios& bios);

// A disk whose sector n (in raw image order) holds n * 5 + i at byte i.
DiskImage numbered_disk();
