// Disks of the other Sam disk systems, built byte by byte from their rules:
// a MasterDOS directory with added tracks and subdirectories, the ZX files
// of the +D / UniDOS systems, areas of other systems, a BDOS label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// Entry `index` (0..19) of directory track `track`.
uint8_t* entry_at(DiskImage& image, int track, int index);
// Entry `number` of a MasterDOS directory: 0..79 on tracks 0..3, 80..97 on
// track 4 sectors 2..10, then 20 a track.
uint8_t* masterdos_entry(DiskImage& image, int number);

// Marks entry 0 as MasterDOS's: its label, serial and added tracks.
void make_masterdos(DiskImage& image, const std::string& label, uint16_t serial,
                    uint8_t extra_tracks);

// A SAM file (as write mode lays it out) at any entry.
void add_sam_file(DiskImage& image, uint8_t* entry, const std::string& name,
                  const std::string& data, const std::vector<int>& map_indexes,
                  uint8_t type = 0x13);
// A ZX file: its ZX header in bytes 210..219, and a chain that opens with a
// copy of it for types 1..4 and 7, then holds the data.
void add_zx_file(DiskImage& image, uint8_t* entry, uint8_t type, const std::string& name,
                 const std::string& data, const std::vector<int>& map_indexes,
                 uint16_t start = 0, uint16_t last = 0, uint16_t program = 0);
// An area of another system: the map's sectors, 512 bytes each, no chain.
void add_area(DiskImage& image, uint8_t* entry, uint8_t type, const std::string& name,
              const std::string& data, const std::vector<int>& map_indexes);

// Where map index i lies, and the sector there.
uint8_t* map_sector(DiskImage& image, int index);

// The same disk with its sectors in the DISCiPLE / +D order.
std::string side_major(const DiskImage& image);

std::string pattern_data(size_t length, int seed);
std::vector<int> index_range(int from, int to);  // from .. to - 1
