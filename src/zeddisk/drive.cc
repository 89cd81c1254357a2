/*
 * Turns each transfer into a bounded series of disk service requests and keeps what is needed to
 * explain a failure afterwards. Reads and writes both go through request, which records the status
 * and the place only when it gives up; failure then joins the two into words. A transfer that
 * succeeds leaves the earlier record as it was, so those words mean something only right after a
 * call that failed.
 */
#include "zeddisk/drive.h"

#include <cstdio>

#include "disk/disk_op.h"
#include "disk/layout.h"
#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "zeddisk/text.h"

namespace zeddisk {

pc::DriveName image_drive_name(const std::string& path) {
  pc::DriveName name;
  name.path = path;
  name.shown = path;
  name.missing_is_blank = true;
  name.program = "zeddisk";
  name.is_drive0 = false;
  return name;
}

namespace {

bool ends_attempts(int status) {
  return status == pc::kStatusWriteProtected || status == pc::kStatusNoDisk ||
         status == pc::kStatusControllerFailed;
}

}  // namespace

int RequestIo::request(int function, int track_code, int sector, int count,
                       uint8_t* buffer) {
  int head = pc::head_of(track_code);
  int track = pc::track_of(track_code);
  int status = pc::kStatusBadCommand;
  for (int attempt = 0; attempt < kRetries; ++attempt) {
    status = disk_request(machine_, function, 0, head, track, sector, count, buffer);
    // Data the drive had to correct counts as transferred, and the caller gets 0 for it rather
    // than its status.
    if (status == pc::kStatusOk || status == pc::kStatusCorrectedData) return 0;
    if (ends_attempts(status)) break;
  }
  // The sector kept is the first of the request: when a transfer of ten sectors from sector 1
  // fails at sector 7, failure() still names sector 1.
  status_ = status;
  track_code_ = track_code;
  sector_ = sector;
  return status;
}

bool RequestIo::read(int track_code, int sector, int count, uint8_t* buffer) {
  return request(pc::kFunctionRead, track_code, sector, count, buffer) == 0;
}

bool RequestIo::write(int track_code, int sector, int count, uint8_t* buffer) {
  return request(pc::kFunctionWrite, track_code, sector, count, buffer) == 0;
}

std::string RequestIo::failure() const {
  return track_words(track_code_) + ", sector " + std::to_string(sector_) + ": " +
         status_words(status_);
}

std::string status_words(int status) {
  switch (status) {
    case pc::kStatusAddressMarkNotFound:
      return "address mark not found";
    case pc::kStatusWriteProtected:
      return "the disk is write-protected";
    case pc::kStatusSectorNotFound:
      return "sector not found";
    case pc::kStatusUnsupportedTrack:
      return "a track layout the disk cannot hold";
    case pc::kStatusBadCrc:
      return "CRC error";
    case pc::kStatusControllerFailed:
      return "controller failed";
    case pc::kStatusSeekFailed:
      return "seek failed";
    case pc::kStatusNoDisk:
      return "no disk";
    case pc::kStatusWriteFault:
      return "write failed";
    default: {
      char text[32];
      // A status with no words of its own is shown in hexadecimal: 171 would give "disk status
      // ABh".
      std::snprintf(text, sizeof text, "disk status %02Xh", status);
      return text;
    }
  }
}

}  // namespace zeddisk
