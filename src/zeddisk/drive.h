// zeddisk's disk: the image named on its command line, held by the same
// drive as zedcopy's drive 0 (containers, the lock, ordered writes, atomic
// commits), and reached through the disk service with retries whose
// failures are returned, not printed.
#pragma once

#include <string>

#include "pc/drive.h"
#include "pc/machine.h"
#include "disk/sector_io.h"

namespace zeddisk {

// The drive that holds the image: a path that does not exist is a blank
// disk that a format creates.
pc::DriveName image_drive_name(const std::string& path);

// Up to four attempts for each transfer (kRetries), as zedcopy makes them; a write-
// protected disk, a missing disk or a failed controller end them at once.
class RequestIo : public SectorIo {
 public:
  explicit RequestIo(pc::Machine& machine) : machine_(machine) {}
  bool read(int track_code, int sector, int count, uint8_t* buffer) override;
  bool write(int track_code, int sector, int count, uint8_t* buffer) override;
  // One attempt-bounded request of any function; the status.
  int request(int function, int track_code, int sector, int count, uint8_t* buffer);
  // The last failure: "track 5, sector 3: sector not found".
  std::string failure() const;
  // The status of the last failure.
  int status() const { return status_; }

 private:
  pc::Machine& machine_;
  int status_ = 0;
  int track_code_ = 0;
  int sector_ = 0;
};

// A disk status as words.
std::string status_words(int status);

}  // namespace zeddisk
