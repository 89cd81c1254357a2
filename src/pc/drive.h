// Drive 0 on the host, answered the way the PC's BIOS disk service answers:
// a raw image or a block device read and written in place, or an image in a
// container held in memory and committed whole (pc/storage/).
//
// The drive is opened at its first request, never before, and held by one
// run at a time: the run takes an exclusive lock on the file or device and
// waits up to 30 seconds for another run to let it go. Whatever keeps drive
// 0 from holding a readable, writable disk is said once, on standard error,
// naming the file and the reason; standard output is the program's own.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"
#include "pc/bios.h"
#include "pc/floppy.h"
#include "pc/geometry.h"
#include "pc/lock.h"
#include "pc/storage/sector_order.h"
#include "pc/storage/storage.h"

namespace pc {

// What names drive 0, and how notes about it are written.
struct DriveName {
  std::string path;  // empty: no drive
  // The path as notes show it ("/dev/fd0 (ZEDCOPY_DRIVE0 is not set)").
  std::string shown;
  // True when a path that does not exist is a blank disk that a format
  // creates; false when it means that no drive is fitted.
  bool missing_is_blank = true;
  const char* program = "zedcopy";  // the prefix of every note
  // True when notes speak of "drive 0", as zedcopy's user names it; false
  // when they name the image alone, as a program given its path does.
  bool is_drive0 = true;
};

// Drive 0 of a zedcopy run: ZEDCOPY_DRIVE0, or the system's first floppy
// drive (/dev/fd0) when that is unset or empty; then a missing /dev/fd0 is
// no drive at all, and so is the unset variable where the system has no
// floppy drive that can read a Sam disk (Windows).
DriveName drive0_from_environment();

class Drive : public Bios {
 public:
  explicit Drive(DriveName name);
  ~Drive() override;
  void disk_service(Registers& regs) override;
  bool holds_file(const char* path) const override;
  // Makes every write so far durable, or commits the container; a note says
  // why when it could not be. True before the drive is opened.
  bool commit() override;
  // The tracks of side 0 the disk's directory takes, when it says it has
  // more than four: writes there are ordered as directory writes.
  void set_directory_tracks(int tracks);
  // What is damaged in the container that holds the disk (which is then
  // read-only); empty for a sound one.
  const std::string& damage() const { return damage_; }

 private:
  enum class State { kUnopened, kNoDrive, kBlank, kReadWrite, kReadOnly };

  void open_drive();
  void use(std::unique_ptr<storage::Storage> storage);
  host::Handle open_and_lock(host::Access access, host::FileKind* kind);
  int remove_leftovers();
  void open_regular_file(host::Handle file, bool writable);
  void open_raw_image(host::Handle file, uint64_t size, storage::SectorOrder order);
  void open_container(host::Handle file, std::vector<uint8_t> bytes,
                      bool writable);
  void open_block_device(host::Handle file);
  int request(const Registers& regs);
  int format_track(int head, int track, const uint8_t* address_fields,
                   const uint8_t* params);
  bool first_sector_fits(const uint8_t* sector);
  bool take_format_into_memory();
  bool create_blank_container();
  void note(const std::string& reason) const;
  void note_failed_open(int error) const;

  DriveName name_;
  State state_ = State::kUnopened;
  std::unique_ptr<storage::Storage> storage_;
  int directory_tracks_ = kDirectoryTracks;
  host::FileKind kind_ = host::FileKind::kRegular;
  BlockDeviceKind device_kind_ = BlockDeviceKind::kLinear;
  bool held_in_place_ = false;  // a raw image or device, not a container
  bool raw_image_ = false;  // byte 0 of the disk is byte 0 of the file
  bool blank_noted_ = false;
  bool first_entry_noted_ = false;
  bool commit_failure_noted_ = false;
  bool reopened_ = false;
  LockWait lock_wait_;
  std::string damage_;
};

}  // namespace pc
