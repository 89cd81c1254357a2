// What a sound disk is: the whole directory read and every chain followed,
// and each way the disk departs from its rules found.
#pragma once

#include <string>
#include <vector>

#include "disk/sector_io.h"
#include "rules/directory.h"

namespace rules {

struct Problem {
  std::string file;  // the name of the file it concerns: its path
  std::string what;  // one phrase: "its chain loops back to track 5, sector 2"
  bool whole_disk = false;  // it concerns the disk, not one file
  bool warning = false;     // the disk's own system tolerates it
  std::vector<std::string> names;  // the names in the file's path (none: just `file`)
};
Problem file_problem(const DiskFile& file, const std::string& what, bool warning = false);

// Every problem of the disk, in directory order. None but warnings for a
// sound disk.
std::vector<Problem> check_disk(SectorIo& io);

}  // namespace rules
