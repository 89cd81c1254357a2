
/*
 * Holds what the zeddisk commands share: printing, opening an image and judging whether it is a
 * disk, and turning typed names into files of its directory. A command constructs an Image and
 * passes it to open_directory, which tests the host file first, then reads the directory through
 * the image's io, then judges what was read. The name functions work on the directory that this
 * fills in, and some hand back pointers into it. Failures are said through error() on standard
 * error, while out() prints to standard output or into a string set for the calling thread.
 */
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "zeddisk/commands.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "pc/disk_status.h"
#include "pc/storage/container.h"
#include "rules/chain.h"
#include "rules/family.h"
#include "rules/name.h"

namespace zeddisk {

void error(const std::string& text) { std::fprintf(stderr, "zeddisk: %s\n", text.c_str()); }

namespace {

// Where out() appends on this thread, or null for standard output. The string is borrowed, so it
// must outlive its use here or be replaced through gather_output first.
thread_local std::string* gathered = nullptr;

}  // namespace

void gather_output(std::string* output) { gathered = output; }

void out(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (gathered == nullptr) {
    std::vprintf(format, arguments);
  } else {
    // Measuring consumes an argument list, so the length is taken from a copy and the original is
    // kept for the real write.
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length > 0) {
      size_t at = gathered->size();
      // One byte more than the text, because vsnprintf ends with a 0 byte; the second resize cuts
      // it off. Appending "abc" to 10 characters grows the string to 14, then trims it to 13.
      gathered->resize(at + static_cast<size_t>(length) + 1);
      std::vsnprintf(&(*gathered)[at], static_cast<size_t>(length) + 1, format, arguments);
      gathered->resize(at + static_cast<size_t>(length));
    }
  }
  va_end(arguments);
}


// Members are built in the order the class declares them, which matters here: machine is given
// drive, and io is given machine.
Image::Image(const std::string& image_path)
    : path(image_path), drive(image_drive_name(image_path)), machine(drive), io(machine) {}

// The commit's result is lost here, so a command that reports it calls close() itself beforehand.
Image::~Image() { close(); }

bool Image::close() {
  if (closed_) return true;
  // Set before the commit, so that the destructor does not try a failed commit a second time. A
  // later call returns true whatever the first one returned.
  closed_ = true;
  return machine.commit();
}

namespace {

constexpr uint64_t kTrackSideBytes = 5120;

std::string not_a_disk(const Options& options, const std::string& why) {
  return options.image + ": not a Sam disk: " + why + " (--any reads it all the same)";
}

// A raw file whose size is no whole number of track sides is no disk; a
// container, a device and what cannot be opened here are the drive's to
// judge.
bool sized_as_disk(const Options& options) {
  uint64_t size = 0;
  host::Handle file = host::open_for_reading(options.image.c_str(), &size);
  if (file == host::kNoHandle) return true;
  uint8_t start[64] = {};
  long got = 0;
  host::read_all(file, start, sizeof start, &got);
  host::close_file(file);
  // Tested before the size, since a container's length need not be a multiple of 5120. A raw file
  // of 819200 bytes passes as 160 track sides; one of 819300 leaves 100 over and is refused.
  if (storage::starts_as_container(start, static_cast<size_t>(got))) return true;
  if (size % kTrackSideBytes == 0) return true;
  error(not_a_disk(options, std::to_string(size) +
                                " bytes, not a whole number of track sides of 5120 bytes"));
  return false;
}

// An entry no Sam disk system could have written.
bool is_damaged_entry(const uint8_t* entry) {
  rules::EntryDetails details = rules::entry_details(entry);
  if (!rules::is_known_type(details.type)) return true;
  // An entry of a known type without data has no sectors to count or first link to test.
  if (details.form == rules::DataForm::kNone) return false;
  int count = sector_count(entry);
  if (count == 0 || count > kDataSectorCount) return true;
  // For this form the count is the last test; the first track and sector are not looked at.
  if (details.form == rules::DataForm::kMapArea) return false;
  int index = 0;
  return rules::classify_link(entry[kEntryFirstTrack], entry[kEntryFirstSector], &index) !=
         rules::Link::kData;
}

// A directory that cannot be a Sam directory at all: more sectors counted
// than the disk holds, or every entry damaged.
std::string directory_fault(const rules::Directory& directory) {
  if (directory.sectors_counted > kDataSectorCount - directory.reserved_sectors) {
    return "its files count " + std::to_string(directory.sectors_counted) +
           " sectors, more than the disk holds";
  }
  // An empty directory is sound; without this line it would fall through to the message about
  // damaged entries.
  if (directory.files.empty()) return "";
  for (const rules::DiskFile& file : directory.files) {
    // One sound entry is enough to accept the directory, however many others are damaged.
    if (!is_damaged_entry(file.entry)) return "";
  }
  return "no entry of its directory is one a Sam disk system writes";
}

}  // namespace

// A run stopped in the middle of a commit that moved the old image aside
// (Windows) leaves it to be moved back first.
bool image_exists(const std::string& path) {
  if (host::path_exists(path, true)) return true;
  // Kept at once, since the calls below may change errno; the message gives the reason of the
  // first look.
  int reason = errno;
  std::string failure;
  if (host::remove_leftover_temporaries(host::resolve_links(path), &failure) > 0 &&
      host::path_exists(path, true)) {
    return true;
  }
  error(path + ": " + host::error_text(reason));
  return false;
}

bool may_be_disk(const Options& options) {
  // The existence test comes first, so --any waives the size test but never a missing image.
  return image_exists(options.image) && (options.any || sized_as_disk(options));
}

bool open_directory(const Options& options, Image& image, rules::Directory* directory) {
  if (!may_be_disk(options)) return false;
  const std::string& path = image.path;
  RequestIo& io = image.io;
  *directory = rules::read_directory(io);
  switch (directory->load) {
    case rules::Load::kLoaded:
      // How many tracks the directory takes depends on the kind of disk, which is known only once
      // the first entry has been read.
      image.drive.set_directory_tracks(
          rules::disk_kind(directory->first_entry).directory_tracks);
      break;
    case rules::Load::kMsdos:
      error(path + ": an MS-DOS disk, not a Sam disk");
      return false;
    default:
      // No disk: the drive has said why (not an image, a zip archive).
      if (io.status() != pc::kStatusNoDisk) {
        error(path + ": cannot read the directory: " + io.failure());
      }
      return false;
  }
  return is_sam_directory(options, *directory);
}

bool is_sam_directory(const Options& options, const rules::Directory& directory) {
  std::string fault = options.any ? "" : directory_fault(directory);
  if (fault.empty()) return true;
  error(not_a_disk(options, fault));
  return false;
}

std::vector<const rules::DiskFile*> select_files(const std::string& path,
                                                 const rules::Directory& directory,
                                                 const std::vector<std::string>& patterns,
                                                 bool* failed) {
  // With no patterns every file starts as matched and the loop below does nothing.
  std::vector<bool> matched(directory.files.size(), patterns.empty());
  for (const std::string& pattern : patterns) {
    bool used = false;
    // Read as plain bytes only where it names no file as a path.
    for (NameForm form : {NameForm::kPath, NameForm::kPlainBytes}) {
      for (size_t f = 0; f < directory.files.size(); ++f) {
        // Marking files instead of collecting them keeps directory order and lists a file once
        // even when two patterns match it.
        if (pattern_names_file(pattern, directory.files[f], form)) matched[f] = used = true;
      }
      if (used) break;
    }
    if (used) continue;
    error(path + ": no file matches " + pattern);
    *failed = true;
  }
  std::vector<const rules::DiskFile*> chosen;
  for (size_t f = 0; f < directory.files.size(); ++f) {
    // These pointers hold only while the directory lives and its files vector is unchanged.
    if (matched[f]) chosen.push_back(&directory.files[f]);
  }
  return chosen;
}

std::string shown_path(const std::vector<std::string>& names) {
  std::string shown;
  // Each name is escaped before joining, so a '/' within a name cannot pass for a separator:
  // {"GAMES", "ELITE"} gives GAMES/ELITE, but {"A/B"} gives A%2FB.
  for (const std::string& name : names) shown += (shown.empty() ? "" : "/") + rules::show_name(name);
  return shown;
}

std::string shown_name(const rules::DiskFile& file) { return shown_path(file.names); }

std::string disk_label(const uint8_t* first_entry) {
  rules::DiskKind kind = rules::disk_kind(first_entry);
  // This family's label is returned even when empty, whereas an empty Masterdos one falls through
  // to the tests below.
  if (kind.family == rules::Family::kBdos) return kind.label;
  if (kind.family == rules::Family::kMasterdos && !kind.label.empty()) return kind.label;
  switch (rules::label_kind(first_entry)) {
    case rules::LabelKind::kMasterdos:
      return "Masterdos";
    case rules::LabelKind::kSamdos:
      return "Samdos";
    case rules::LabelKind::kName:
      break;
  }
  // As the listing prints it: up to a 0 byte, trailing spaces removed.
  std::string name(reinterpret_cast<const char*>(first_entry + kEntryDiskName), kNameBytes);
  name = name.substr(0, name.find('\0'));
  // For a name of spaces alone the search returns npos, and adding 1 wraps it to 0, which gives an
  // empty label.
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

bool names_file(const std::string& typed, const std::string& name) {
  return typed == rules::show_name(name) || rules::parse_name(typed) == name;
}

bool pattern_names_file(const std::string& pattern, const std::string& name) {
  return wildcard_match(pattern, rules::show_name(name)) ||
         wildcard_match(rules::parse_name(pattern), name);
}

std::vector<std::string> typed_parts(const std::string& typed) {
  std::vector<std::string> parts;
  size_t from = 0;
  // Splitting comes before decoding, so "GAMES/A%2FB" becomes "GAMES" and "A/B". The text after
  // the last slash is added below the loop, so there is always at least one part.
  for (size_t slash; (slash = typed.find('/', from)) != std::string::npos; from = slash + 1) {
    parts.push_back(rules::parse_name(typed.substr(from, slash - from)));
  }
  parts.push_back(rules::parse_name(typed.substr(from)));
  return parts;
}

bool names_file(const std::string& typed, const rules::DiskFile& file, NameForm form) {
  if (form == NameForm::kPlainBytes) {
    return file.names.size() == 1 && rules::parse_name(typed) == file.names.front();
  }
  return typed == shown_name(file) || typed_parts(typed) == file.names;
}

bool pattern_names_file(const std::string& pattern, const rules::DiskFile& file, NameForm form) {
  if (form == NameForm::kPlainBytes) {
    return file.names.size() == 1 && wildcard_match(rules::parse_name(pattern), file.names.front());
  }
  if (wildcard_match(pattern, shown_name(file))) return true;
  std::vector<std::string> parts = typed_parts(pattern);
  if (parts.size() != file.names.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!wildcard_match(parts[i], file.names[i])) return false;
  }
  return true;
}

const rules::DiskFile* named_file(const rules::Directory& directory, const std::string& typed) {
  // The form is the outer loop, so a file matched as a path wins over one matched as plain bytes
  // even if the latter comes earlier in the directory.
  for (NameForm form : {NameForm::kPath, NameForm::kPlainBytes}) {
    for (const rules::DiskFile& file : directory.files) {
      if (names_file(typed, file, form)) return &file;
    }
  }
  return nullptr;
}

std::string shown_label(const uint8_t* first_entry) {
  std::string label = disk_label(first_entry);
  return label.empty() ? label : rules::show_name(label);
}

std::string counted(long count, const std::string& noun) {
  // Only an "s" is ever added, so the noun must form its plural that way; 0 gives "0 files".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool stop_asked() { return host::stop_requested() != 0; }

}  // namespace zeddisk
