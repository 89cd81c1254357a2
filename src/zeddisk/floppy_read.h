// Imaging a failing floppy: every track read whole where it can be, and
// where it cannot, each of its sectors on its own, a failing one tried
// again and again, so that one weak sector costs no more than itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "rules/directory.h"
#include "zeddisk/drive.h"

namespace zeddisk {

constexpr int kDefaultRetries = 10;

struct UnreadableSector {
  int track;
  int head;
  int sector;
  int status;  // the last attempt's
};

struct FloppyRead {
  std::vector<uint8_t> bytes;  // the disk in raw image order, marks where unreadable
  std::vector<UnreadableSector> unreadable;
  int failed_status = 0;  // a failure that ended the reading (no disk): nothing read
};

// Reads the whole disk of drive 0, each failing sector `retries` times.
FloppyRead read_floppy(pc::Machine& machine, int retries);

// One line for each unreadable sector: where it lies, why, and what it
// belongs to ("track 12 side 1 sector 4: CRC error after 10 tries; in GAME").
std::vector<std::string> unreadable_report(const FloppyRead& read, int retries);

// The sectors of an image that hold the unreadable-sector mark, as check
// says them ("track 12 side 1 sector 4 could not be read off the floppy
// (GAME)").
std::vector<std::string> marked_sectors(RequestIo& io, const rules::Directory& directory);

}  // namespace zeddisk
