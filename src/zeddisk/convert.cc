// convert: one disk from one container into another, sector by sector. A
// floppy drive is read through the drive, each failing sector retried.
// Sectors missing in IN stay missing in a container that can hold that (a
// DSK formats only the sectors there are); elsewhere they are written as
// zeros. Each one missing or damaged is said.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "zeddisk/commands.h"
#include "zeddisk/floppy_read.h"
#include "host/host.h"
#include "pc/disk_status.h"
#include "pc/geometry.h"
#include "pc/lock.h"
#include "pc/storage/container.h"
#include "pc/storage/formats.h"

namespace zeddisk {

namespace {

pc::LockWait lock_wait_for(const std::string& path) {
  pc::LockWait wait;
  wait.note = "zeddisk: waiting for " + path + ", in use by another program";
  return wait;
}

bool say_failed_open(const std::string& path, int error_number) {
  error(path + ": " + (error_number == EAGAIN
                           ? std::string("still in use by another program after 30 seconds")
                           : host::error_text(error_number)));
  return false;
}

// IN's bytes from its open file: a raw image as far as the disk goes,
// however long it is; a container only when it is no larger than any disk
// image is, checked as it is read. The file is closed.
bool read_image(const std::string& path, host::Handle file, host::FileKind kind,
                std::vector<uint8_t>* bytes) {
  uint64_t size = 0;
  uint8_t start[storage::kContainerSignatureBytes] = {};
  bool read = kind == host::FileKind::kRegular && host::file_size(file, &size) &&
              host::read_at(file, start, sizeof start, 0) >= 0;
  if (kind != host::FileKind::kRegular) errno = ENODEV;
  bool container = storage::starts_as_container(start, std::min<uint64_t>(size, sizeof start));
  if (read && container && size > storage::kMostContainerBytes) {
    read = false;
    errno = EFBIG;
  } else if (read && container) {
    read = host::read_whole_file(file, bytes, storage::kMostContainerBytes);
  } else if (read) {
    bytes->resize(static_cast<size_t>(std::min<uint64_t>(size, pc::kDiskBytes)));
    read = host::read_at(file, bytes->data(), static_cast<long>(bytes->size()), 0) ==
           static_cast<long>(bytes->size());
  }
  int saved = errno;
  if (!read && saved == EFBIG) host::file_size(file, &size);  // as large as it has grown
  host::close_file(file);
  if (!read && saved == EFBIG) {
    error(path + ": " + storage::too_large(size) + ": not read");
  } else if (!read) {
    error(path + ": " + host::error_text(saved));
  }
  return read;
}

// IN, read under a shared lock: no run writes it meanwhile. When it is the
// very file OUT is, it is read under OUT's lock (a lock of its own would
// wait for that one), which OUT's commit then keeps: no run comes in
// between the read and the commit. A floppy drive (or another block
// device) is left to the drive: *device.
bool read_in(const std::string& path, host::Handle out, std::vector<uint8_t>* bytes,
             bool* device) {
  host::FileKind kind = host::FileKind::kRegular;
  host::Handle file = host::kNoHandle;
  if (out != host::kNoHandle && host::is_same_file(out, path.c_str())) {
    host::FileKind out_kind;
    file = host::open_disk(path.c_str(), host::Access::kRead, &out_kind);
    if (file != host::kNoHandle && !host::is_same_file(file, path.c_str())) {
      host::close_file(file);
      file = host::kNoHandle;
    }
    // The handle opened here takes no lock: OUT's holds it.
    if (file != host::kNoHandle) return read_image(path, file, out_kind, bytes);
  }
  pc::LockWait wait = lock_wait_for(path);
  file = pc::open_locked(path, host::Access::kRead, true, &kind, &wait);
  if (file == host::kNoHandle) return say_failed_open(path, errno);
  if (kind == host::FileKind::kBlockDevice) {
    host::close_file(file);
    *device = true;
    return true;
  }
  return read_image(path, file, kind, bytes);
}

// OUT, when it exists, is locked (waiting for a run that holds it) and
// replaced under the lock, keeping its permission bits; one that a new file
// would not keep as the user has it (its hard links, its owner) is refused.
bool lock_out(const Options& options, host::Handle* file, int* mode) {
  std::string failure;
  // A run stopped in a commit may have left OUT's old image aside (Windows).
  host::remove_leftover_temporaries(host::resolve_links(options.out), &failure);
  if (!host::path_exists(options.out, true)) return true;  // nothing, or a link to nothing
  // Made since the run looked: replaced only when that was asked.
  if (!options.force) {
    error(options.out + ": exists (--force replaces it)");
    return false;
  }
  pc::LockWait wait = lock_wait_for(options.out);
  host::FileKind kind = host::FileKind::kRegular;
  *file = pc::open_locked(options.out, host::Access::kReadWrite, false, &kind, &wait);
  if (*file == host::kNoHandle && (errno == EACCES || errno == EROFS)) {
    *file = pc::open_locked(options.out, host::Access::kRead, false, &kind, &wait);
  }
  if (*file == host::kNoHandle) return say_failed_open(options.out, errno);
  if (wait.not_given) {
    error(options.out + ": the file system gives no lock on it: not replaced");
    return false;
  }
  std::string reason;
  if (kind != host::FileKind::kRegular) {
    error(options.out + ": a device, not an image file: not replaced");
    return false;
  }
  if (!host::may_replace(*file, &reason) || !host::still_named(*file, options.out, &reason)) {
    error(options.out + ": " + reason + ": not replaced");
    return false;
  }
  host::remove_leftover_temporaries(host::resolve_links(options.out), &failure);
  if (!failure.empty()) error("a temporary file left by an earlier run cannot be removed: " + failure);
  *mode = host::permission_bits(*file);
  return true;
}

bool keeps_missing_sectors(storage::ContainerKind kind) {
  return kind == storage::ContainerKind::kExtendedDsk ||
         kind == storage::ContainerKind::kStandardDsk;
}

struct Track {
  uint8_t data[pc::kSectorsPerTrack][pc::kSectorBytes] = {};
  bool present[pc::kSectorsPerTrack] = {};
};

// Reads one track side of IN, saying what is missing or damaged; false when
// any sector was.
bool read_track(const std::string& path, const storage::Container& in, int head, int track,
                Track* out) {
  bool sound = true;
  for (int s = 0; s < pc::kSectorsPerTrack; ++s) {
    int status = in.read_sector(head, track, s + 1, out->data[s]);
    out->present[s] = status == pc::kStatusOk || status == pc::kStatusBadCrc;
    if (!out->present[s]) std::memset(out->data[s], 0, pc::kSectorBytes);
    if (status == pc::kStatusOk) continue;
    sound = false;
    const char* what = status == pc::kStatusBadCrc ? "a CRC error; copied without its mark"
                       : status == pc::kStatusSectorNotFound ? "missing"
                                                              : "damaged";
    char text[96];
    std::snprintf(text, sizeof text, ": track %d side %d sector %d is %s", track, head, s + 1,
                  what);
    error(path + text);
  }
  return sound;
}

void write_track(storage::Container& out, int head, int track, const Track& data, bool keep_missing) {
  uint8_t fields[pc::kSectorsPerTrack * pc::kAddressFieldBytes];
  int count = 0;
  for (int s = 0; s < pc::kSectorsPerTrack; ++s) {
    if (keep_missing && !data.present[s]) continue;
    uint8_t* field = fields + count++ * pc::kAddressFieldBytes;
    field[pc::kFieldTrack] = static_cast<uint8_t>(track);
    field[pc::kFieldHead] = static_cast<uint8_t>(head);
    field[pc::kFieldSector] = static_cast<uint8_t>(s + 1);
    field[pc::kFieldSizeCode] = pc::kSizeCode512;
  }
  if (count == 0) return;  // a track never formatted
  out.format_track(head, track, fields, count, pc::kSizeCode512, pc::kFormatGapLength,
                   pc::kFillByte);
  for (int s = 0; s < pc::kSectorsPerTrack; ++s) {
    if (!keep_missing || data.present[s]) out.write_sector(head, track, s + 1, data.data[s]);
  }
}

// IN's disk in OUT's container, as OUT's name asks; false when nothing
// can be written. *sound turns false for each sector missing or damaged.
bool encode_image(const Options& options, const storage::Container& in,
                  std::vector<uint8_t>* encoded, bool* sound) {
  bool gzip = false;
  storage::ContainerKind kind = storage::container_kind_for_name(options.out, &gzip);
  if (options.side_major && kind != storage::ContainerKind::kRaw) {
    error(options.out + ": --side-major is for a raw image");
    return false;
  }
  std::unique_ptr<storage::Container> out = storage::make_blank_container(
      kind, options.side_major ? storage::SectorOrder::kSideMajor
                               : storage::SectorOrder::kTracksInTurn);
  for (int track = 0; track < pc::kTracks; ++track) {
    for (int head = 0; head < pc::kHeads; ++head) {
      Track data;
      if (!read_track(options.image, in, head, track, &data)) *sound = false;
      write_track(*out, head, track, data, keeps_missing_sectors(kind));
    }
  }
  *encoded = out->encode();
  if (gzip) *encoded = storage::gzip_bytes(*encoded);
  if (encoded->empty()) {
    error(options.out + ": " + host::error_text(ENOMEM));
    return false;
  }
  return true;
}

// OUT replaced by the encoded image under the lock lock_out took.
bool commit_out(const Options& options, const std::vector<uint8_t>& encoded,
                host::Handle written, int mode) {
  host::Handle old = written;
  bool replaced = host::replace_file(host::resolve_links(options.out), encoded, mode, &written);
  if (!replaced) {
    error(options.out + ": " + (errno == EEXIST
                                    ? std::string("made by another program meanwhile: not replaced")
                                    : host::error_text(errno)));
    std::string left = host::temporary_left_behind();
    if (!left.empty()) error(left + ": a temporary file that could not be removed");
  }
  if (old != written) host::close_file(old);
  host::close_file(written);
  return replaced;
}

// IN when it is a floppy drive: read with retries, track by track, and the
// sectors it could not read said with the files they belong to.
bool read_floppy_in(const Options& options, std::vector<uint8_t>* bytes, bool* sound) {
  Image image(options.image);
  FloppyRead read = read_floppy(image.machine, options.retries);
  if (read.failed_status != 0) {
    error(options.image + ": cannot be read: " + status_words(read.failed_status));
    return false;
  }
  for (const std::string& line : unreadable_report(read, options.retries)) {
    error(options.image + ": " + line);
  }
  if (!read.unreadable.empty()) {
    error(options.image + ": " + counted(static_cast<long>(read.unreadable.size()), "sector") +
          " could not be read; OUT holds the unreadable-sector mark there");
    *sound = false;
  }
  *bytes = std::move(read.bytes);
  return true;
}

// Reads IN (OUT's lock already held) and encodes it; false when nothing
// can be written. *sound turns false for each missing or damaged part.
bool convert(const Options& options, host::Handle out_file, std::vector<uint8_t>* encoded,
             bool* sound) {
  std::vector<uint8_t> bytes;
  bool device = false;
  if (!read_in(options.image, out_file, &bytes, &device)) return false;
  if (device && !read_floppy_in(options, &bytes, sound)) return false;
  storage::Decoded decoded = storage::decode_container(bytes);
  if (!decoded.container) {
    error(options.image + ": " + decoded.damage);
    return false;
  }
  if (!decoded.damage.empty()) {
    error(options.image + ": " + decoded.damage);
    *sound = false;
  }
  return encode_image(options, *decoded.container, encoded, sound);
}

// True when OUT's name says its container, or says none (a device, a name
// with no suffix): a suffix zeddisk writes no container for (.zip, .txt)
// is refused, not taken for raw, unless --raw asks for raw.
bool names_a_container(const Options& options) {
  if (options.raw) return true;
  size_t from = options.out.size();
  while (from > 0 && !host::is_path_separator(options.out[from - 1])) --from;
  std::string name = options.out.substr(from);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) name.resize(name.size() - 3);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;
  std::string suffix = name.substr(dot);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {".mgt", ".img", ".raw", ".sad", ".dsk"}) {
    if (suffix == known) return true;
  }
  error(options.out + ": zeddisk writes no container named " + suffix +
        " (.mgt, .img or .raw, .sad, .dsk, each with .gz or not; --raw writes a raw image "
        "under this name)");
  return false;
}

}  // namespace

bool write_image(const Options& options, const storage::Container& in, bool* sound) {
  if (!names_a_container(options)) return false;
  bool ignored = true;
  std::vector<uint8_t> encoded;
  if (!encode_image(options, in, &encoded, sound != nullptr ? sound : &ignored)) return false;
  host::Handle written = host::kNoHandle;
  int mode = -1;
  if (!lock_out(options, &written, &mode)) {
    host::close_file(written);
    return false;
  }
  return commit_out(options, encoded, written, mode);
}

// OUT is locked before IN is read, so that a conversion of an image into
// itself holds one lock from its read to its commit.
int run_convert(const Options& options) {
  if (!names_a_container(options)) return 2;
  if (!options.force && host::path_exists(options.out, false)) {
    error(options.out + ": exists (--force replaces it)");
    return 1;
  }
  // The host keeps one temporary file's name for its signal handler: one
  // image is written at a time, however many are converted at once.
  static std::mutex writing;
  std::lock_guard<std::mutex> one_at_a_time(writing);
  host::Handle written = host::kNoHandle;
  int mode = -1;
  if (!lock_out(options, &written, &mode)) {
    host::close_file(written);
    return 1;
  }
  std::vector<uint8_t> encoded;
  bool sound = true;
  if (!convert(options, written, &encoded, &sound)) {
    host::close_file(written);
    return 1;
  }
  return commit_out(options, encoded, written, mode) && sound ? 0 : 1;
}

}  // namespace zeddisk
