// Drive 0 on the host: a raw image file or a floppy block device, answered
// the way the PC's BIOS disk service answers.
//
// The image holds the 80 x 2 x 10 x 512 disk in the order track 0 side 0,
// track 0 side 1, track 1 side 0, ..., so that (head, track, sector) lies at
// ((track * 2 + head) * 10 + sector - 1) * 512. A Linux floppy block device
// with this geometry has the same linear order, so one path serves both.
//
// Writes keep their order across a crash as a real disk keeps them: a write
// to a directory track (side 0, tracks 0..3) is made only once every earlier
// write is durable, and is durable itself before the request returns. This is
// what lets a file's chain reach the disk before the entry that names it.
#pragma once

#include <string>

#include "pc/bios.h"
#include "pc/floppy.h"

namespace pc {

// What a path that does not exist stands for.
enum class MissingPath {
  kBlankDisk,  // a named image not yet made: format creates it
  kNoDrive,    // the default floppy drive is not fitted
};

class ImageDrive : public Bios {
 public:
  ImageDrive(std::string path, MissingPath missing);
  void disk_service(Registers& regs) override;
  // Makes every write so far durable, and ends a floppy format under way;
  // a no-op before the drive is opened.
  bool make_durable();
  // True when path names the file or device this drive holds.
  bool holds_file(const char* path) const;

 private:
  enum class State { kUnopened, kNoDrive, kBlank, kReadWrite, kReadOnly };

  void open_drive();
  int request(const Registers& regs);
  int transfer(int function, int head, int track, int sector, int count,
               uint8_t* buffer);
  int format_track(int head, int track, const uint8_t* address_fields);
  int write_at(long offset, const uint8_t* data, long length,
               bool directory_track);
  bool fits_in_image(long offset, long length);
  bool sync_writes();
  void open_block_device();
  bool lost_disk();

  std::string path_;
  MissingPath missing_;
  State state_ = State::kUnopened;
  int fd_ = -1;
  bool is_block_device_ = false;
  BlockDeviceKind device_kind_ = BlockDeviceKind::kLinear;
  bool formatting_ = false;  // a floppy format begun and not yet ended
  bool has_unsynced_writes_ = false;
  bool sync_failed_ = false;  // once set, nothing written is durable
};

// Drive 0 of this run: ZEDCOPY_DRIVE0, or /dev/fd0 when that is unset or
// empty. Made at its first use, made durable at every exit.
ImageDrive& host_drive0();

}  // namespace pc
