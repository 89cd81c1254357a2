#include "pc/drive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/disk_status.h"
#include "pc/exit.h"
#include "pc/geometry.h"
#include "pc/lock.h"
#include "pc/storage/container.h"
#include "pc/storage/container_storage.h"
#include "pc/storage/raw_storage.h"

namespace pc {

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

Drive::Drive(DriveName name) : name_(std::move(name)) {
  lock_wait_.note = std::string(name_.program) +
                    (name_.is_drive0 ? ": waiting for drive 0 (" + name_.path + ")"
                                     : ": waiting for " + name_.path) +
                    ", in use by another program";
}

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
      // A run stopped in the middle of a commit that moved the old image
      // aside (Windows) leaves it to be moved back.
      if (remove_leftovers() > 0 && !reopened_ && host::path_exists(name_.path, true)) {
        reopened_ = true;
        open_drive();
        return;
      }
      state_ = State::kBlank;
      return;
    }
    state_ = State::kNoDrive;
    if (error == EAGAIN) {
      note("still in use by another program after 30 seconds");
    } else {
      note_failed_open(error);
    }
    return;
  }
  if (writable && lock_wait_.not_given) {
    note("the file system gives no lock on it, so another program could write it "
         "at the same time: write-protected");
    writable = false;
  }
  std::string reason;
  if (writable && !host::still_named(file, name_.path, &reason)) {
    note(reason + ": write-protected");
    writable = false;
  }
  state_ = writable ? State::kReadWrite : State::kReadOnly;
  if (kind_ == host::FileKind::kBlockDevice) {
    open_block_device(file);
  } else {
    open_regular_file(file, writable);
  }
}

// Once the lock is held, what a run that is gone left beside the image is
// removed.
host::Handle Drive::open_and_lock(host::Access access, host::FileKind* kind) {
  host::Handle file = open_locked(name_.path, access, false, kind, &lock_wait_);
  if (file != host::kNoHandle && *kind == host::FileKind::kRegular) remove_leftovers();
  return file;
}

// A leftover is only ever one whose run is gone and that no run holds
// locked, so a blank disk, which has no lock, is cleared of them too.
int Drive::remove_leftovers() {
  std::string failure;
  int removed = host::remove_leftover_temporaries(host::resolve_links(name_.path), &failure);
  if (!failure.empty()) note("a temporary file left by an earlier run cannot be removed: " + failure);
  return removed;
}

namespace {

// A raw image's disk, read on from its signature, tells the order of its
// sectors. It is read as a stream, once at open: a positioned transfer on a
// raw image is a sector request.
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
// positioned transfer on a raw image is a sector request. A file that only
// begins like a container, and is none, is a raw image all the same.
void Drive::open_regular_file(host::Handle file, bool writable) {
  uint8_t start[storage::kContainerSignatureBytes];
  long got = 0;
  bool read = host::read_all(file, start, sizeof start, &got);
  uint64_t size = 0;
  read = read && host::file_size(file, &size);
  if (read && !storage::starts_as_container(start, static_cast<size_t>(got))) {
    open_raw_image(file, size, raw_order(file, start, got, size));
    return;
  }
  std::vector<uint8_t> bytes;
  // Refused from its size when opened, and again if it grows past it as
  // it is read.
  if (read && size > storage::kMostContainerBytes) {
    read = false;
    errno = EFBIG;
  } else {
    read = read && host::read_whole_file(file, &bytes, storage::kMostContainerBytes);
  }
  if (!read && errno == EFBIG) {
    host::file_size(file, &size);  // as large as it has grown
    note(storage::too_large(size));
    host::close_file(file);
    state_ = State::kNoDrive;
    return;
  }
  if (!read) {
    note(host::error_text(errno));
    host::close_file(file);
    state_ = State::kNoDrive;
    return;
  }
  open_container(file, std::move(bytes), writable);
}

void Drive::open_raw_image(host::Handle file, uint64_t size, storage::SectorOrder order) {
  use(std::make_unique<storage::RawStorage>(file, kind_, device_kind_, size, order));
  held_in_place_ = true;
  raw_image_ = true;
}

// A container is replaced whole at a commit: one that a new file would not
// keep as the user has it (its hard links, its owner) is only read.
void Drive::open_container(host::Handle file, std::vector<uint8_t> bytes,
                           bool writable) {
  storage::Decoded decoded = storage::decode_container(bytes);
  if (decoded.container == nullptr) {
    note(decoded.damage);
    host::close_file(file);
    state_ = State::kNoDrive;
    return;
  }
  // A raw image held in a zip archive is no raw image file: it stays in memory.
  if (decoded.container->kind() == storage::ContainerKind::kRaw && !decoded.gzip &&
      decoded.archive_member.empty()) {
    open_raw_image(file, bytes.size(),
                   storage::recognise_order(bytes.data(), bytes.size(), bytes.size()));
    return;
  }
  std::string target = host::resolve_links(name_.path);
  const char* kind = storage::container_kind_name(decoded.container->kind());
  std::string reason;
  if (!decoded.damage.empty()) {
    damage_ = decoded.damage;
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
  } else if (writable && !host::may_replace(file, &reason)) {
    note(std::string(kind) + " " + reason + ": read-only");
    state_ = State::kReadOnly;
  }
  raw_image_ = decoded.container->kind() == storage::ContainerKind::kRaw;
  use(std::make_unique<storage::ContainerStorage>(
      std::move(decoded.container), decoded.gzip, target, file,
      host::permission_bits(file)));
}

void Drive::open_block_device(host::Handle file) {
  device_kind_ = prepare_block_device(file, name_.path);
  if (device_kind_ == BlockDeviceKind::kFloppyWithoutDisk) {
    host::close_file(file);
    state_ = State::kNoDrive;
    note("no disk in the drive");
    return;
  }
  use(std::make_unique<storage::RawStorage>(file, kind_, device_kind_, 0));
  held_in_place_ = true;
  raw_image_ = true;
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
      if (function == kFunctionRead) {
        return storage_->read(head, track, sector, count, regs.buffer);
      }
      if (head == 0 && track == 0 && sector == 1 && !first_sector_fits(regs.buffer)) {
        return kStatusWriteFault;
      }
      return storage_->write(head, track, sector, count, regs.buffer);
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

// The first bytes of a raw image are its first directory entry's: a file
// whose type and name begin like a container's signature would make the
// image read as that container, and every file on it unreachable.
bool Drive::first_sector_fits(const uint8_t* sector) {
  const char* looks_like = storage::signature_at(sector, kSectorBytes);
  if (!raw_image_ || looks_like == nullptr) return true;
  if (!first_entry_noted_) {
    note(std::string("a first directory entry whose type and name begin like the signature "
                     "of ") + looks_like + " would make the image read as one: not written");
  }
  first_entry_noted_ = true;
  return false;
}

// A raw image file is formatted into memory and replaces the file only once
// every track side is laid down, so that a format stopped part way leaves
// the old disk whole; what follows the disk is copied across from the old
// file. Where its folder cannot take a new file, or a new file would not
// keep its hard links or owner, it is formatted in place, as a floppy is.
bool Drive::take_format_into_memory() {
  std::string target = host::resolve_links(name_.path);
  auto* raw = static_cast<storage::RawStorage*>(storage_.get());
  std::string reason;
  if (!host::folder_takes_new_files(target) || !raw->may_replace(&reason)) return true;
  host::Handle file = host::kNoHandle;
  // The order told at open holds for the whole run, whatever is written.
  storage::SectorOrder order = raw->order();
  bool durable = raw->release(&file);
  uint64_t size = 0;
  bool sized = host::file_size(file, &size);
  if (!sized || size > storage::kMostContainerBytes) {
    if (sized) note(storage::too_large(size) + ": not formatted");
    use(std::make_unique<storage::RawStorage>(file, kind_, device_kind_, size, order));
    return false;
  }
  uint64_t disk_bytes = std::min<uint64_t>(size, kDiskBytes);
  std::vector<uint8_t> bytes(static_cast<size_t>(disk_bytes));
  if (host::read_at(file, bytes.data(), static_cast<long>(disk_bytes), 0) !=
      static_cast<long>(disk_bytes)) {
    note(host::error_text(errno));
    use(std::make_unique<storage::RawStorage>(file, kind_, device_kind_, size, order));
    return false;
  }
  host::Tail tail{file, disk_bytes, size - disk_bytes};
  use(std::make_unique<storage::ContainerStorage>(
      storage::decode_raw(bytes, order), false, target, file, host::permission_bits(file),
      tail));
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
  use(std::make_unique<storage::ContainerStorage>(
      storage::make_blank_container(kind), gzip, target, host::kNoHandle, -1));
  state_ = State::kReadWrite;
  return true;
}

bool Drive::holds_file(const char* path) const {
  return storage_ != nullptr && storage_->holds_file(path);
}

void Drive::use(std::unique_ptr<storage::Storage> storage) {
  storage_ = std::move(storage);
  storage_->set_directory_tracks(directory_tracks_);
}

void Drive::set_directory_tracks(int tracks) {
  directory_tracks_ = tracks;
  if (storage_ != nullptr) storage_->set_directory_tracks(tracks);
}

// A failed commit is said once, however often the run tries again.
bool Drive::commit() {
  if (storage_ == nullptr || storage_->commit()) return true;
  int error = errno;
  if (commit_failure_noted_) return false;
  commit_failure_noted_ = true;
  if (error == EEXIST) {
    note("made by another program while this run formatted it, and kept as that "
         "program left it: not written");
  } else {
    note("could not be written: " + host::error_text(error));
  }
  std::string left = host::temporary_left_behind();
  if (!left.empty()) note("its temporary file " + left + " could not be removed");
  return false;
}

}  // namespace pc
