// zeddisk's disk: the image named on its command line, held by the same
// drive as zedcopy's drive 0 (containers, the lock, ordered writes, atomic
// commits), and reached through the disk service with retries whose
// failures are returned, not printed.
#pragma once

#include <memory>
#include <string>

#include "pc/drive.h"
#include "rules/sector_io.h"

namespace zeddisk {

// Opens the image as the disk in force; a path that does not exist is a
// blank disk that a format creates.
std::unique_ptr<pc::Drive> open_image(const std::string& path);
// Commits the image and takes it out of force; false when it could not be
// committed (the drive has said why).
bool close_image(std::unique_ptr<pc::Drive> drive);

// Up to four attempts for each transfer, as zedcopy makes them; a write-
// protected disk, a missing disk or a failed controller end them at once.
class RequestIo : public rules::SectorIo {
 public:
  bool read(int track_code, int sector, int count, uint8_t* buffer) override;
  bool write(int track_code, int sector, int count, uint8_t* buffer) override;
  // One attempt-bounded request of any function; the status.
  int request(int function, int track_code, int sector, int count, uint8_t* buffer);
  // The last failure: "track 5, sector 3: sector not found".
  std::string failure() const;

 private:
  int status_ = 0;
  int track_code_ = 0;
  int sector_ = 0;
};

// A disk status as words.
std::string status_words(int status);

}  // namespace zeddisk
