// The commands that change the disk: put, rm, label and format.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zeddisk/commands.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "pc/disk_status.h"
#include "rules/erase.h"
#include "rules/family.h"
#include "rules/format.h"
#include "rules/host_file.h"
#include "rules/name.h"
#include "rules/write.h"

namespace zeddisk {

namespace {

std::string padded_form(const std::string& name) {
  std::string padded = name.substr(0, kNameBytes);
  return padded + std::string(kNameBytes - padded.size(), ' ');
}

std::string trimmed(const std::string& padded) {
  return padded.substr(0, padded.find_last_not_of(' ') + 1);
}

// The host file's own name: past its last folder (either slash on
// Windows) and a drive letter's colon.
std::string base_name(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && host::is_path_separator(name.back())) name.pop_back();
  size_t from = name.size();
  while (from > 0 && !host::is_path_separator(name[from - 1])) --from;
#ifdef _WIN32
  if (from == 0 && name.size() > 2 && name[1] == ':') from = 2;
#endif
  return name.substr(from);
}

// One host file to put, open from the first look at it to its copy, with
// the name it gets on the disk.
struct Put {
  std::string path;
  rules::HostFile host{nullptr, 0};
  std::vector<std::string> folders;  // the subdirectories it goes into, outermost first
  std::string padded;  // ten bytes
  bool skip = false;
};

// A disk name as ls prints it: "GAMES/ELITE" is ELITE in the subdirectory
// GAMES. Sets the folders and returns the name's bytes; false (and said)
// for an empty part.
bool split_disk_name(const std::string& typed, Put& put, std::string* bytes) {
  put.folders = typed_parts(typed);
  *bytes = put.folders.back();
  put.folders.pop_back();
  bool whole = !bytes->empty();
  for (const std::string& folder : put.folders) whole = whole && !folder.empty();
  if (!whole) error(typed + ": a name in a subdirectory is SUBDIR/NAME, no part of it empty");
  return whole;
}

std::string shown_put(const Put& put) {
  std::vector<std::string> names = put.folders;
  names.push_back(trimmed(put.padded));
  return shown_path(names);
}

// Why a host file could not be opened for reading, in words.
std::string open_failure(const std::string& path, int error) {
  if (error != ENODEV) return host::error_text(error);
  bool folder = false;
  host::path_exists(path, true, &folder);
  return folder ? "is a folder, not a file" : "is not a regular file";
}

// Why a name for the disk does not fit the ten bytes the disk holds, after
// "a disk name" or "a label"; empty when it fits. A letter outside ASCII
// takes more than one byte, and the words say so.
std::string too_long(const std::string& bytes, const std::string& what) {
  if (bytes.size() <= static_cast<size_t>(kNameBytes)) return "";
  size_t characters = rules::character_count(bytes);
  if (characters == bytes.size()) return what + " has ten characters at most";
  return what + " has ten bytes at most; its " + std::to_string(characters) +
         " characters take " + std::to_string(bytes.size()) + " in UTF-8";
}

bool fits_name_field(const std::string& typed, const std::string& bytes, const std::string& what,
                     const std::string& hint = "") {
  std::string why = too_long(bytes, what);
  if (why.empty()) return true;
  error(typed + ": " + why + hint);
  return false;
}

// The disk name a program as text takes from its host name: the base name
// without a .bas or .txt, the host's mark of a listing (so that the
// listing of `loader`, saved as loader.bas, goes back as `loader`).
std::string program_name(const std::string& path) {
  std::string name = base_name(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  std::string suffix = name.substr(dot);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".bas" || suffix == ".txt" ? name.substr(0, dot) : name;
}

// Put's own file (--basic, --code, --screen, or standard input): named by
// --name or its base name, its bytes held in a temporary file.
bool open_content(const Options& options, Put& put) {
  if (options.name.empty() && put.path == "-") {
    error("standard input has no name: give it one with --name");
    return false;
  }
  std::string typed = !options.name.empty() ? options.name
                      : options.basic       ? program_name(put.path)
                                            : base_name(put.path);
  std::string bytes;
  if (!options.name.empty() && !split_disk_name(typed, put, &bytes)) return false;
  if (options.name.empty()) bytes = rules::parse_name(typed);
  put.padded = padded_form(bytes);
  if (bytes.empty()) {
    error(put.path + ": a disk name has one to ten characters (--name gives another)");
    return false;
  }
  std::string contents;
  if (!fits_name_field(options.name.empty() ? put.path : typed, bytes, "a disk name",
                       options.name.empty() ? " (--name gives another)" : "") ||
      !prepare_content(options, put.path, put.padded, &contents)) {
    return false;
  }
  put.host.file = std::tmpfile();
  put.host.size = contents.size();
  put.host.as_saved = options.basic;
  if (put.host.file &&
      std::fwrite(contents.data(), 1, contents.size(), put.host.file) == contents.size() &&
      std::fflush(put.host.file) == 0 && std::fseek(put.host.file, 0, SEEK_SET) == 0) {
    return true;
  }
  error(put.path + ": no temporary file can hold it: " + host::error_text(errno));
  return false;
}

// Opens the host file and finds its disk name: --name, else the name its
// KdskHeader gives, else its base name, each read back from the form
// listings print. False (and said) when it cannot be opened or named.
bool open_put(const Options& options, Put& put) {
  if (puts_content(options, put.path)) return open_content(options, put);
  if (!rules::open_dos_file(put.path.c_str(), &put.host)) {
    error(put.path + ": cannot be opened for reading: " + open_failure(put.path, errno));
    return false;
  }
  if (!options.name.empty()) {
    std::string bytes;
    if (!split_disk_name(options.name, put, &bytes)) return false;
    put.padded = padded_form(bytes);
    return fits_name_field(options.name, bytes, "a disk name");
  }
  char header_name[kNameBytes];
  if (rules::kdsk_header_name(put.host, header_name)) {
    put.padded.assign(header_name, kNameBytes);
    return true;
  }
  std::string name = base_name(put.path);
  std::string bytes = rules::parse_name(name);
  put.padded = padded_form(bytes);
  std::string why = too_long(bytes, "a disk name");
  if (bytes.empty() || (!why.empty() && rules::character_count(bytes) == bytes.size())) {
    why = "a disk name has one to ten characters";
  }
  if (why.empty()) return true;
  error(put.path + ": " + why + " (--name gives another)");
  return false;
}

void close_put(Put& put) {
  if (put.host.file != nullptr) std::fclose(put.host.file);
  put.host.file = nullptr;
}

// The live file put would replace: the last of the name in the same
// subdirectory (or outside every one).
const rules::DiskFile* file_replaced(const rules::Directory& directory,
                                     const std::string& padded, int subdirectory) {
  const rules::DiskFile* replaced = nullptr;
  for (const rules::DiskFile& file : directory.files) {
    if (!file.behind_end && std::memcmp(file.entry + kEntryName, padded.data(), kNameBytes) == 0 &&
        rules::lives_in(file.entry, subdirectory)) {
      replaced = &file;
    }
  }
  return replaced;
}

// The number of the subdirectory the folders name (each inside the one
// before, the first outside every one); kNoSubdirectory for none. False
// (and said) when the disk has no such subdirectory, or one no file can
// live in (its number 0 or FFh means "outside every one").
bool find_subdirectory(const std::string& image, const rules::Directory& directory,
                       const Put& put, int* number) {
  *number = rules::kNoSubdirectory;
  if (put.folders.empty()) return true;
  for (const rules::DiskFile& file : directory.files) {
    if (rules::entry_type(file.entry) == rules::kMasterdosDir && file.names == put.folders) {
      *number = rules::entry_details(file.entry).directory_number;
      break;
    }
  }
  std::string shown = shown_path(put.folders);
  if (*number == rules::kNoSubdirectory) {
    error(image + ": no subdirectory " + shown + " to put " + shown_put(put) + " into");
    return false;
  }
  if (*number == 0 || *number == 0xFF) {
    error(image + ": the subdirectory " + shown + " bears the number " + std::to_string(*number) +
          ", which marks a file outside every subdirectory: no file can be put into it");
    return false;
  }
  return true;
}

std::string room_words(const rules::PutResult& result) {
  return "no room: it needs " + counted(result.sectors_needed, "sector") + ", " +
         std::to_string(result.sectors_free) + (result.sectors_free == 1 ? " is" : " are") +
         " free";
}

// The file put, as the directory read at the start of the run now holds it.
void note_put(rules::Directory& directory, const Put& put, const rules::PutResult& result,
              const uint8_t* dir_track) {
  rules::DiskFile file;
  file.place = result.place;
  std::memcpy(file.entry, dir_track + result.place.index * kEntryBytes, kEntryBytes);
  file.names = put.folders;
  file.names.push_back(rules::entry_name(file.entry));
  for (const std::string& name : file.names) file.path += (file.path.empty() ? "" : "/") + name;
  for (rules::DiskFile& old : directory.files) {
    if (old.place.track_code == file.place.track_code && old.place.index == file.place.index) {
      old = file;
      return;
    }
  }
  directory.files.push_back(file);
}

// The directory is read once a run, before the first file, and kept up to
// date as each file is put: the lock keeps every other run off the disk.
bool put_one(const Options& options, Image& image, rules::Directory& directory,
             uint8_t* freed_in_run, const Put& put) {
  std::vector<uint8_t> dir_track(kDirTrackBytes);
  std::string shown = shown_put(put);
  int subdirectory;
  if (!find_subdirectory(options.image, directory, put, &subdirectory)) return false;
  const rules::DiskFile* replaced = file_replaced(directory, put.padded, subdirectory);
  if (options.force && replaced != nullptr && rules::is_protected(replaced->entry) &&
      !options.unprotect) {
    error(options.image + ": " + shown + " is protected (--unprotect replaces it all the same)");
    return false;
  }
  rules::PutWay way;
  way.header_name = options.name.empty() ? rules::HeaderName::kTaken : rules::HeaderName::kReplaced;
  way.replace = options.force ? rules::Replace::kAllowed : rules::Replace::kRefused;
  way.label = rules::Label::kKept;
  way.reach = rules::Reach::kWhole;
  way.lengths = rules::Lengths::kSamForm;
  way.disk_bytes = rules::DiskBytes::kAlways;
  way.claimed = rules::Claimed::kMapsAndChains;
  way.subdirectory = subdirectory;
  way.freed_in_run = freed_in_run;
  rules::PutResult result =
      rules::put_file(image.io, dir_track.data(), put.padded.c_str(), put.host, way, [] {});
  std::string failure;
  switch (result.put) {
    case rules::Put::kWritten:
      note_put(directory, put, result, dir_track.data());
      if (options.verbose) {
        std::printf("%s -> %s (%s)%s\n", put.path.c_str(), shown.c_str(),
                    counted(result.sectors_needed, "sector").c_str(),
                    result.replaced ? ", replaced" : "");
      }
      return true;
    case rules::Put::kExists:
      error(options.image + ": " + shown + " is already on the disk (--force replaces it)");
      return false;
    case rules::Put::kNoEntry:
      failure = "no room: every directory entry is taken";
      break;
    case rules::Put::kNoRoom:
      failure = room_words(result);
      break;
    case rules::Put::kReadFailed:
      error(put.path + ": cannot be read; the disk is as it was");
      return false;
    case rules::Put::kDiskFailed:
      failure = image.io.failure();
      break;
    case rules::Put::kMsdos:
      failure = "an MS-DOS disk, not a Sam disk";
      break;
  }
  error(options.image + ": " + put.path + ": " + failure);
  return false;
}

class ZeddiskFormat : public rules::FormatSteps {
 public:
  explicit ZeddiskFormat(RequestIo& io) : io_(io), progress_(host::is_terminal(stderr)) {}
  std::string failure;

  bool media_type_refused(int status) override {
    failure = "the drive refuses the Sam media type: " + status_words(status);
    return false;
  }
  void disk_type_refused(int) override {}
  bool may_go_on() override {
    if (!stop_asked()) return true;
    failure = "stopped";
    return false;
  }
  bool format_track(int track_code, uint8_t* address_fields) override {
    if (io_.request(pc::kFunctionFormat, track_code, 0, kSectorsPerTrack, address_fields) == 0) {
      return true;
    }
    failure = "cannot format " + io_.failure();
    return false;
  }
  void formatted(int track, int head) override {
    if (progress_) std::fprintf(stderr, "\rformatted track %d side %d", track, head);
    if (progress_ && track == kTracksPerSide - 1 && head == 1) std::fprintf(stderr, "\n");
  }

 private:
  RequestIo& io_;
  bool progress_;
};

// Without --force a disk is formatted only when it is known to hold no
// files: a blank disk, or one whose directory reads and names none. Asked
// of the image already open, under the lock the format then keeps.
bool may_format(const std::string& path, RequestIo& io) {
  if (!host::path_exists(path, true)) return true;
  rules::Directory directory = rules::read_directory(io);
  std::string why;
  switch (directory.load) {
    case rules::Load::kLoaded:
      if (directory.files.empty()) return true;
      why = "holds files";
      break;
    case rules::Load::kMsdos:
      why = "an MS-DOS disk, not a Sam disk";
      break;
    default:
      why = "cannot read the directory (" + io.failure() + "), so it may hold files";
  }
  error(path + ": " + why + " (--force formats it all the same)");
  return false;
}

// A BDOS label has sixteen characters, the others ten.
bool set_label(const std::string& path, RequestIo& io, const std::string& label, bool bdos) {
  uint8_t sector[kSectorBytes];
  std::string padded = rules::parse_name(label);
  padded += std::string(padded.size() < 16 ? 16 - padded.size() : 0, ' ');
  rules::Load load = rules::name_disk(io, sector, padded.c_str(),
                                      bdos ? padded.c_str() + kNameBytes : nullptr);
  if (load == rules::Load::kLoaded) return true;
  std::string why = "cannot name the disk: " + io.failure();
  if (load == rules::Load::kMsdos) why = "an MS-DOS disk, not a Sam disk";
  if (load == rules::Load::kZxFileFirst) {
    why = "its first entry holds a +D / UniDOS file, whose ZX header lies where the label "
          "would go: the disk is not named";
  }
  error(path + ": " + why);
  return false;
}

bool label_fits(const std::string& label, bool bdos = false) {
  std::string bytes = rules::parse_name(label);
  if (!bdos) return fits_name_field(label, bytes, "a label");
  if (bytes.size() <= static_cast<size_t>(kNameBytes + rules::kBdosLabelTailBytes)) return true;
  error(label + ": a label has sixteen characters at most");
  return false;
}

// A protected file only with --unprotect; a subdirectory only once it is
// empty, so that no file is left in one that is gone.
bool may_erase(const Options& options, const rules::Directory& directory,
               const rules::DiskFile& file, const std::set<const rules::DiskFile*>& erased) {
  if (rules::is_protected(file.entry) && !options.unprotect) {
    error(options.image + ": " + shown_name(file) +
          " is protected (--unprotect erases it all the same)");
    return false;
  }
  rules::EntryDetails details = rules::entry_details(file.entry);
  if (details.form != rules::DataForm::kNone) return true;
  for (const rules::DiskFile& other : directory.files) {
    if (&other != &file && erased.count(&other) == 0 &&
        rules::entry_details(other.entry).subdirectory == details.directory_number) {
      error(options.image + ": " + shown_name(file) + " is a directory that holds files");
      return false;
    }
  }
  return true;
}

}  // namespace

int run_put(const Options& options) {
  std::vector<Put> puts;
  bool failed = false;
  std::map<std::string, std::string> first_with_name;
  for (const std::string& path : options.names) {
    Put put;
    put.path = path;
    put.skip = !open_put(options, put);
    if (!put.skip && !options.force) {
      auto [at, fresh] = first_with_name.emplace(shown_put(put), path);
      if (!fresh) {
        error(path + ": would get the same disk name as " + at->second);
        put.skip = true;
      }
    }
    failed = failed || put.skip;
    puts.push_back(put);
  }
  if (!may_be_disk(options)) {
    for (Put& put : puts) close_put(put);
    return 1;
  }
  Image image(options.image);
  rules::Directory directory;
  // The directory is read once, before the first file put; a disk whose
  // directory cannot be read is said once, and no file is put.
  bool tried = false;
  bool opened = false;
  uint8_t freed_in_run[kSectorMapBytes] = {};
  for (Put& put : puts) {
    if (!stop_asked() && !put.skip) {
      if (!tried) opened = open_directory(options, image, &directory);
      tried = true;
      if (!opened || !put_one(options, image, directory, freed_in_run, put)) failed = true;
    }
    close_put(put);
  }
  if (!image.close()) failed = true;
  return failed || stop_asked() ? 1 : 0;
}

int run_rm(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  bool failed = false;
  std::vector<uint8_t> dir_track(kDirTrackBytes);
  std::set<const rules::DiskFile*> erased;
  auto files = select_files(options.image, directory, options.names, &failed);
  // Subdirectories last, once the files in them are gone.
  std::stable_partition(files.begin(), files.end(), [](const rules::DiskFile* file) {
    return rules::entry_details(file->entry).form != rules::DataForm::kNone;
  });
  for (const rules::DiskFile* file : files) {
    if (stop_asked()) break;
    if (!may_erase(options, directory, *file, erased)) {
      failed = true;
      continue;
    }
    bool done = rules::load_dir_track(image.io, file->place.track_code, dir_track.data()) ==
                    rules::Load::kLoaded &&
                rules::erase_entry(image.io, dir_track.data(), file->place);
    if (done) erased.insert(file);
    if (!done) {
      error(options.image + ": " + shown_name(*file) + ": cannot erase: " + image.io.failure());
      failed = true;
    }
  }
  if (!image.close()) failed = true;
  return failed || stop_asked() ? 1 : 0;
}

int run_label(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  if (options.names.empty()) {
    std::printf("%s\n", shown_label(directory.first_entry).c_str());
    return 0;
  }
  rules::Family family = rules::disk_kind(directory.first_entry).family;
  bool bdos = family == rules::Family::kBdos;
  std::string label = options.names.front();
  // An empty label takes the label away and keeps the family: MasterDOS
  // marks "none" with '*' in the first byte; SAMDOS keeps no label at all.
  if (label.empty() && family == rules::Family::kSamdos) return 0;
  if (label.empty() && family == rules::Family::kMasterdos) label = "*";
  if (!label_fits(label, bdos)) return 1;
  bool named = set_label(options.image, image.io, label, bdos);
  return image.close() && named ? 0 : 1;
}

int run_format(const Options& options) {
  if (!label_fits(options.label)) return 1;
  if (!host::path_exists(options.image, true) &&
      !host::folder_takes_new_files(host::resolve_links(options.image))) {
    error(options.image + ": cannot be created: " +
          (errno == ENOENT ? std::string("its folder does not exist") : host::error_text(errno)));
    return 1;
  }
  Image image(options.image);
  if (!options.force && !may_format(options.image, image.io)) return 1;
  ZeddiskFormat steps(image.io);
  rules::FormatTable table;
  bool formatted = rules::format_disk(image.machine, table, steps);
  if (!formatted) {
    rules::restore_disk_params(image.machine, table);
    error(options.image + ": " + steps.failure);
  }
  bool labelled = !formatted || options.label.empty() ||
                  set_label(options.image, image.io, options.label, false);
  return image.close() && formatted && labelled ? 0 : 1;
}

}  // namespace zeddisk
