#include "pc/drive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/disk_status.h"
#include "pc/exit.h"
#include "pc/geometry.h"
#include "pc/storage/container.h"
#include "pc/storage/container_storage.h"
#include "pc/storage/raw_storage.h"

namespace pc {

namespace {

constexpr int kLockWaitTenths = 300;  // 30 seconds

}  // namespace

DriveName drive0_from_environment() {
  std::string named = host::environment_variable("ZEDCOPY_DRIVE0");
  DriveName name;
  if (!named.empty()) {
    name.path = named;
    name.shown = named;
    return name;
  }
  name.path = host::default_drive0();
  name.shown = name.path.empty() ? std::string("not set")
                                 : name.path + " (ZEDCOPY_DRIVE0 is not set)";
  name.missing_is_blank = false;
  return name;
}

Drive::Drive(DriveName name) : name_(std::move(name)) {}

Drive::~Drive() = default;

void Drive::note(const std::string& reason) const {
  std::fprintf(stderr, name_.is_drive0 ? "%s: drive 0 is %s: %s\n" : "%s: %s: %s\n",
               name_.program, name_.shown.c_str(), reason.c_str());
}

void Drive::note_failed_open(int error) const {
  if (error == ENODEV) {
    note("not a disk image or a block device");
  } else if (host::is_no_medium(error)) {
    note("no disk in the drive");
  } else {
    note(host::error_text(error));
  }
}

// A write-protected disk refuses a read-write open; a disk image the run
// may only read is a write-protected disk too.
void Drive::open_drive() {
  if (name_.path.empty()) {
    state_ = State::kNoDrive;
    note("ZEDCOPY_DRIVE0 must name a disk image (a PC's floppy drive cannot "
         "read a Sam disk)");
    return;
  }
  host::Handle file = open_and_lock(host::Access::kReadWrite, &kind_);
  bool writable = file != host::kNoHandle;
  int error = errno;
  if (!writable && (error == EACCES || error == EROFS || error == EPERM)) {
    file = open_and_lock(host::Access::kRead, &kind_);
    error = errno;
  }
  if (file == host::kNoHandle) {
    if (error == ENOENT && name_.missing_is_blank) {
      state_ = State::kBlank;
      return;
    }
    state_ = State::kNoDrive;
    if (error != EAGAIN) note_failed_open(error);
    return;
  }
  state_ = writable ? State::kReadWrite : State::kReadOnly;
  if (kind_ == host::FileKind::kBlockDevice) {
    open_block_device(file);
  } else {
    open_regular_file(file, writable);
  }
}

// A commit replaces the file under its name: once the lock is held, the
// name must still lead to the file that was locked, or it is opened again.
host::Handle Drive::open_and_lock(host::Access access, host::FileKind* kind) {
  for (;;) {
    host::Handle file = host::open_disk(name_.path.c_str(), access, kind);
    if (file == host::kNoHandle) return file;
    if (!wait_for_lock(file)) {
      host::close_file(file);
      errno = EAGAIN;
      return host::kNoHandle;
    }
    if (host::is_same_file(file, name_.path.c_str())) return file;
    host::close_file(file);
  }
}

// A file replaced while the run waits is opened and waited for again: the
// note is said once, and the 30 seconds run over both waits.
bool Drive::wait_for_lock(host::Handle file) {
  if (host::try_lock(file)) return true;
  if (lock_waited_tenths_ == 0) {
    std::fprintf(stderr,
                 name_.is_drive0 ? "%s: waiting for drive 0 (%s), in use by another program\n"
                                 : "%s: waiting for %s, in use by another program\n",
                 name_.program, name_.path.c_str());
  }
  while (lock_waited_tenths_ < kLockWaitTenths) {
    if (int signal_number = host::stop_requested()) end_program(128 + signal_number);
    host::pause_briefly();
    ++lock_waited_tenths_;
    if (host::try_lock(file)) return true;
  }
  note("still in use by another program after 30 seconds");
  return false;
}

namespace {

// The first bytes of a raw image, read on from its signature, tell the
// order of its sectors.
storage::SectorOrder raw_order(host::Handle file, const uint8_t* signature, long got,
                               uint64_t size) {
  if (got < static_cast<long>(storage::kContainerSignatureBytes)) {
    return storage::SectorOrder::kTracksInTurn;
  }
  std::vector<uint8_t> start(storage::kOrderEvidenceBytes);
  std::copy(signature, signature + got, start.begin());
  long more = 0;
  if (!host::read_all(file, start.data() + got, static_cast<long>(start.size()) - got, &more)) {
    return storage::SectorOrder::kTracksInTurn;
  }
  return storage::recognise_order(start.data(), static_cast<size_t>(got + more), size);
}

}  // namespace

// The signature is read from the file's position, not at an offset: every
// positioned transfer on a raw image is a sector request.
void Drive::open_regular_file(host::Handle file, bool writable) {
  uint8_t start[storage::kContainerSignatureBytes];
  long got = 0;
  bool read = host::read_all(file, start, sizeof start, &got);
  uint64_t size = 0;
  if (read && !storage::starts_as_container(start, static_cast<size_t>(got)) &&
      host::file_size(file, &size)) {
    storage_ = std::make_unique<storage::RawStorage>(file, kind_, device_kind_, size,
                                                     raw_order(file, start, got, size));
    held_in_place_ = true;
    return;
  }
  std::vector<uint8_t> bytes;
  if (!read || !host::read_whole_file(file, &bytes)) {
    note(host::error_text(errno));
    host::close_file(file);
    state_ = State::kNoDrive;
    return;
  }
  open_container(file, std::move(bytes), writable);
}

void Drive::open_container(host::Handle file, std::vector<uint8_t> bytes,
                           bool writable) {
  storage::Decoded decoded = storage::decode_container(bytes);
  if (decoded.container == nullptr) {
    note(decoded.damage);
    host::close_file(file);
    state_ = State::kNoDrive;
    return;
  }
  std::string target = host::resolve_links(name_.path);
  const char* kind = storage::container_kind_name(decoded.container->kind());
  if (!decoded.damage.empty()) {
    note(decoded.damage + ": read-only");
    state_ = State::kReadOnly;
  } else if (!decoded.archive_member.empty()) {
    // The archive is never written back: its disk is read, or converted out.
    note(std::string("a zip archive holding ") + decoded.archive_member + " (" + kind +
         "): read-only; zeddisk convert writes it out as an image of its own");
    state_ = State::kReadOnly;
  } else if (writable && !host::folder_takes_new_files(target)) {
    note(std::string(kind) + " in a folder that cannot take a new file: read-only");
    state_ = State::kReadOnly;
  }
  storage_ = std::make_unique<storage::ContainerStorage>(
      std::move(decoded.container), decoded.gzip, target, file,
      host::permission_bits(file));
}

void Drive::open_block_device(host::Handle file) {
  device_kind_ = prepare_block_device(file, name_.path);
  if (device_kind_ == BlockDeviceKind::kFloppyWithoutDisk) {
    host::close_file(file);
    state_ = State::kNoDrive;
    note("no disk in the drive");
    return;
  }
  storage_ = std::make_unique<storage::RawStorage>(file, kind_, device_kind_, 0);
  held_in_place_ = true;
}

void Drive::disk_service(Registers& regs) {
  if (state_ == State::kUnopened) open_drive();
  regs.ah = static_cast<uint8_t>(request(regs));
}

int Drive::request(const Registers& regs) {
  int function = regs.ah;
  bool moves_data = function == kFunctionRead || function == kFunctionWrite;
  bool writes = function == kFunctionWrite || function == kFunctionFormat;
  if (state_ == State::kNoDrive) return kStatusNoDisk;
  if (state_ == State::kBlank && moves_data) {
    if (!blank_noted_) note(host::error_text(ENOENT));
    blank_noted_ = true;
    return kStatusNoDisk;
  }
  if (state_ == State::kReadOnly && writes) return kStatusWriteProtected;
  if (regs.dl != 0) return kStatusNoDisk;
  bool needs_sam_layout = moves_data || function == kFunctionFormat ||
                          function == kFunctionSetMediaType;
  if (device_kind_ == BlockDeviceKind::kFloppyOtherLayout && needs_sam_layout) {
    return kStatusUnsupportedTrack;
  }

  int track = regs.ch + 256 * (regs.cl >> 6);
  int sector = regs.cl & 0x3F;
  int head = regs.dh;
  int count = regs.al;
  switch (function) {
    case kFunctionReset:
      commit();
      return kStatusOk;
    case kFunctionRead:
    case kFunctionWrite:
      if (head >= kHeads || track >= kTracks || sector == 0 ||
          sector > kSectorsPerTrack || count == 0 ||
          sector + count - 1 > kSectorsPerTrack) {
        return kStatusSectorNotFound;
      }
      return function == kFunctionRead
                 ? storage_->read(head, track, sector, count, regs.buffer)
                 : storage_->write(head, track, sector, count, regs.buffer);
    case kFunctionFormat:
      return format_track(head, track, regs.buffer, regs.disk_params);
    case kFunctionSetDiskType:
      return regs.al == kDiskType720k ? kStatusOk : kStatusBadCommand;
    case kFunctionSetMediaType: {
      bool sam_geometry =
          sector == kSectorsPerTrack && (track == kTracks - 1 || track == kTracks);
      return sam_geometry ? kStatusOk : kStatusUnsupportedTrack;
    }
    default:
      return kStatusBadCommand;
  }
}

// The address fields must name sectors 1..10 of this very track and head,
// in any order, and the table in force must ask for ten 512-byte sectors:
// that is the only layout a disk of the Sam geometry holds.
int Drive::format_track(int head, int track, const uint8_t* address_fields,
                        const uint8_t* params) {
  if (params == nullptr || params[kParamSizeCode] != kSizeCode512 ||
      params[kParamSectorsPerTrack] != kSectorsPerTrack || head >= kHeads ||
      track >= kTracks || address_fields == nullptr) {
    return kStatusUnsupportedTrack;
  }
  bool seen[kSectorsPerTrack + 1] = {};
  for (int i = 0; i < kSectorsPerTrack; ++i) {
    const uint8_t* field = address_fields + i * kAddressFieldBytes;
    int sector = field[kFieldSector];
    if (field[kFieldTrack] != track || field[kFieldHead] != head ||
        field[kFieldSizeCode] != kSizeCode512 || sector < 1 ||
        sector > kSectorsPerTrack || seen[sector]) {
      return kStatusUnsupportedTrack;
    }
    seen[sector] = true;
  }
  if (state_ == State::kBlank && !create_blank_container()) return kStatusNoDisk;
  if (held_in_place_ && kind_ == host::FileKind::kRegular &&
      !take_format_into_memory()) {
    return kStatusWriteFault;
  }
  storage::TrackLayout layout{address_fields, kSectorsPerTrack, kSizeCode512,
                              params[kParamFormatGapLength], params[kParamFillByte]};
  return storage_->format_track(head, track, layout);
}

// A raw image file is formatted into memory and replaces the file only once
// every track side is laid down, so that a format stopped part way leaves
// the old disk whole. Where its folder cannot take a new file it is
// formatted in place, as a floppy is.
bool Drive::take_format_into_memory() {
  std::string target = host::resolve_links(name_.path);
  if (!host::folder_takes_new_files(target)) return true;
  auto* raw = static_cast<storage::RawStorage*>(storage_.get());
  host::Handle file = host::kNoHandle;
  bool durable = raw->release(&file);
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  if (!host::read_whole_file(file, &bytes)) {
    host::file_size(file, &size);
    storage_ = std::make_unique<storage::RawStorage>(file, kind_, device_kind_, size);
    return false;
  }
  storage::Decoded decoded = storage::decode_container(bytes);
  storage_ = std::make_unique<storage::ContainerStorage>(
      std::move(decoded.container), false, target, file,
      host::permission_bits(file));
  held_in_place_ = false;
  return durable;
}

// A blank disk becomes a file when its format is committed, in the
// container its name asks for.
bool Drive::create_blank_container() {
  std::string target = host::resolve_links(name_.path);
  if (!host::folder_takes_new_files(target)) return false;
  bool gzip = false;
  storage::ContainerKind kind = storage::container_kind_for_name(target, &gzip);
  storage_ = std::make_unique<storage::ContainerStorage>(
      storage::make_blank_container(kind), gzip, target, host::kNoHandle, -1);
  state_ = State::kReadWrite;
  return true;
}

bool Drive::holds_file(const char* path) const {
  return storage_ != nullptr && storage_->holds_file(path);
}

bool Drive::commit() {
  if (storage_ == nullptr || storage_->commit()) return true;
  note("could not be written: " + host::error_text(errno));
  return false;
}

}  // namespace pc
