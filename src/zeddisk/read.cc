// The commands that only read the disk: ls, get, cat and check.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "zeddisk/commands.h"
#include "zeddisk/files.h"
#include "zeddisk/many.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "disk/kdsk_header.h"
#include "rules/chain.h"
#include "rules/check.h"
#include "rules/family.h"
#include "rules/name.h"
#include "rules/salvage.h"
#include "zeddisk/floppy_read.h"

namespace zeddisk {

namespace {

struct Totals {
  int files;
  int sectors_used;  // the sector counts summed, as zedcopy's listing sums them
  int sectors_free;
  long free_bytes;   // what a new plain file could hold in the free sectors
};

// The files and sectors of those listed; what is free is the whole disk's.
Totals totals_of(const rules::Directory& directory,
                 const std::vector<const rules::DiskFile*>& files) {
  Totals totals;
  totals.files = static_cast<int>(files.size());
  totals.sectors_used = 0;
  for (const rules::DiskFile* file : files) totals.sectors_used += sector_count(file->entry);
  // The free sectors come from the directory's own sums by subtraction, the free bytes from the
  // bits of its used map, so on a disk where sums and map disagree the two figures need not match.
  totals.sectors_free = kDataSectorCount - directory.reserved_sectors - directory.sectors_counted;
  int free_in_map = rules::free_sector_count(directory.used_map);
  // The file header is stored once, not in each sector: 3 free sectors give 3 * kPayloadBytes -
  // kFileHeaderBytes. A full disk gives 0 instead of a negative size.
  totals.free_bytes = free_in_map > 0 ? long{free_in_map} * kPayloadBytes - kFileHeaderBytes : 0;
  return totals;
}

// Names run down the columns, not across. Seven names in three columns make (7 + 2) / 3 = 3 rows:
// names 0, 3, 6, then 1, 4, then 2, 5. An empty list makes no rows and prints nothing.
void print_names(const std::vector<const rules::DiskFile*>& files) {
  std::vector<std::string> names;
  size_t widest = 1;
  for (const rules::DiskFile* file : files) {
    names.push_back(shown_name(*file));
    widest = std::max(widest, names.back().size());
  }
  size_t columns = 1;
  // Off a terminal the names stay one to a line, which suits a pipe or a file. On one, a name
  // wider than the screen would make the division 0, hence the floor of one column.
  if (host::is_terminal(stdout)) {
    columns = std::max<size_t>(1, static_cast<size_t>(host::terminal_columns()) / (widest + 2));
  }
  size_t rows = (names.size() + columns - 1) / columns;
  for (size_t row = 0; row < rows; ++row) {
    std::string line;
    for (size_t column = 0; column < columns; ++column) {
      size_t at = column * rows + row;
      if (at >= names.size()) break;
      // Pads the name before this one, which sits `rows` places earlier in the list, so the last
      // name on a line gets no trailing blanks.
      if (!line.empty()) line += std::string(widest + 2 - names[at - rows].size(), ' ');
      line += names[at];
    }
    out("%s\n", line.c_str());
  }
}

// Each flag keeps its own place, so a file that is protected and compressed but not hidden gives
// "P-C".
std::string flags_of(const rules::EntryDetails& details) {
  std::string flags;
  flags += details.is_protected ? 'P' : '-';
  flags += details.is_hidden ? 'H' : '-';
  flags += details.compressed ? 'C' : '-';
  return flags;
}

// "start 32768, execute 32770": what the entry says beyond its length.
std::string details_text(const rules::EntryDetails& details) {
  std::vector<std::string> parts;
  // A negative number means the entry says nothing of the kind, so 0 is a real value here and is
  // printed, for example "start 0".
  if (details.directory_number >= 0) {
    parts.push_back("directory " + std::to_string(details.directory_number));
  }
  if (details.start >= 0) parts.push_back("start " + std::to_string(details.start));
  if (details.execute >= 0) parts.push_back("execute " + std::to_string(details.execute));
  if (details.autorun_line >= 0) parts.push_back("autorun " + std::to_string(details.autorun_line));
  if (!details.array_name.empty()) parts.push_back("array " + rules::show_name(details.array_name));
  // Unlike the numbers above, a mode of 0 is also left out.
  if (details.screen_mode > 0) parts.push_back("mode " + std::to_string(details.screen_mode));
  if (details.compressed) parts.push_back("compressed");
  if (!details.date.empty()) parts.push_back(details.date);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string type_words(int type) {
  std::string system = rules::type_system(type);
  return rules::type_name(type) + (system.empty() ? "" : " (" + system + ")");
}

std::string directory_words(const rules::DiskKind& kind) {
  std::string words = std::string("family: ") + rules::family_name(kind.family) +
                      ", directory of " + std::to_string(kind.directory_tracks) + " tracks, " +
                      std::to_string(kind.entry_count) + " entries";
  if (kind.serial >= 0) words += ", serial " + std::to_string(kind.serial);
  return words;
}

void print_long(const rules::Directory& directory,
                const std::vector<const rules::DiskFile*>& files) {
  // The heading NAME pads to this width as well, and it must be found before the first row is
  // printed for the details to line up.
  size_t widest = 10;
  for (const rules::DiskFile* file : files) widest = std::max(widest, shown_name(*file).size());
  // With no files the heading is left out, but the lines about the disk and its totals still
  // follow.
  if (!files.empty()) {
    out("%-26s %7s %8s %5s %6s %-5s %-*s  %s\n", "TYPE", "SECTORS", "LENGTH", "TRACK",
                "SECTOR", "FLAGS", static_cast<int>(widest), "NAME", "DETAILS");
  }
  for (const rules::DiskFile* file : files) {
    const uint8_t* entry = file->entry;
    rules::EntryDetails details = rules::entry_details(entry);
    std::string line;
    char text[128];
    // These columns come to 63 characters at their set widths, so they fit in text. The name has
    // no set width and is added to the string instead.
    std::snprintf(text, sizeof text, "%-26s %7d %8lu %5s %6d %-5s ",
                  type_words(details.type).c_str(), sector_count(entry),
                  static_cast<unsigned long>(details.length),
                  track_column(entry[kEntryFirstTrack]).c_str(), entry[kEntryFirstSector],
                  flags_of(details).c_str());
    line = text;
    std::string shown = shown_name(*file);
    std::string more = details_text(details);
    if (file->behind_end) {
      more += std::string(more.empty() ? "" : ", ") + "hidden behind the end of the directory";
    }
    line += shown;
    // In a column 10 wide a name of 4 characters is followed by 10 - 4 + 2 = 8 blanks. The
    // subtraction cannot wrap, since widest was taken over these same names. A file without
    // details gets no padding.
    if (!more.empty()) line += std::string(widest - shown.size() + 2, ' ') + more;
    out("%s\n", line.c_str());
  }
  Totals totals = totals_of(directory, files);
  out("%s\n", directory_words(rules::disk_kind(directory.first_entry)).c_str());
  out("label: %s\n", shown_label(directory.first_entry).c_str());
  out("%s, %s used, %d free, %ld bytes free for a new file\n",
              counted(totals.files, "file").c_str(),
              counted(totals.sectors_used, "sector").c_str(), totals.sectors_free,
              totals.free_bytes);
}

std::string hex_of(const std::string& bytes) {
  std::string hex;
  char two[3];
  // The bytes must be taken as unsigned: where char is signed, E4h would widen to a negative int,
  // print as ffffffe4 and be cut to "ff" by the three-byte buffer.
  for (unsigned char byte : bytes) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// The counterpart of the negative "not stated" values of the entry details: -1 becomes null, while
// 0 stays a number.
std::string json_number(long value) { return value < 0 ? "null" : std::to_string(value); }

std::string json_text(const std::string& text) {
  return text.empty() ? "null" : json_string(text);
}

// Gives a fragment, not an object: it opens with a comma and has to follow at least one member
// that the caller has written. A screen mode of 0 is turned into -1 on the way, so that it comes
// out as null.
std::string json_details(const rules::EntryDetails& details) {
  return ", \"system\": " + json_text(rules::type_system(details.type)) +
         ", \"protected\": " + (details.is_protected ? "true" : "false") +
         ", \"hidden\": " + (details.is_hidden ? "true" : "false") +
         ", \"compressed\": " + (details.compressed ? "true" : "false") +
         ", \"start\": " + json_number(details.start) +
         ", \"execute\": " + json_number(details.execute) +
         ", \"autorun_line\": " + json_number(details.autorun_line) +
         ", \"array_name\": " + json_text(details.array_name) +
         ", \"screen_mode\": " + json_number(details.screen_mode > 0 ? details.screen_mode : -1) +
         ", \"date\": " + json_text(details.date) +
         ", \"directory_number\": " + json_number(details.directory_number) +
         ", \"subdirectory\": " + json_number(details.subdirectory);
}

void print_json(const rules::Directory& directory,
                const std::vector<const rules::DiskFile*>& files) {
  rules::DiskKind kind = rules::disk_kind(directory.first_entry);
  out("{\"label\": %s, \"family\": %s, \"directory_tracks\": %d, \"entries\": %d, "
              "\"serial\": %s, \"files\": [",
              json_string(disk_label(directory.first_entry)).c_str(),
              json_string(rules::family_name(kind.family)).c_str(), kind.directory_tracks,
              kind.entry_count, json_number(kind.serial).c_str());
  // Empty before the first file and a comma from then on, so the array has no trailing comma,
  // which JSON forbids.
  const char* separator = "";
  for (const rules::DiskFile* file : files) {
    const uint8_t* entry = file->entry;
    rules::EntryDetails details = rules::entry_details(entry);
    // The name's bytes as the disk holds them, at their full fixed length. They go out in
    // hexadecimal beside the shown name, so a script can tell apart names that look alike when
    // shown.
    std::string raw(reinterpret_cast<const char*>(entry + kEntryName), kNameBytes);
    out(
        "%s\n  {\"name\": %s, \"name_hex\": \"%s\", \"entry\": %d, \"type\": %d, "
        "\"type_name\": %s, \"sectors\": %d, \"length\": %lu, \"first_track\": %d, "
        "\"first_sector\": %d%s}",
        separator, json_string(shown_name(*file)).c_str(), hex_of(raw).c_str(),
        file->place.number(), details.type, json_string(rules::type_name(details.type)).c_str(),
        sector_count(entry), static_cast<unsigned long>(details.length),
        entry[kEntryFirstTrack], entry[kEntryFirstSector],
        (json_details(details) + ", \"behind_end\": " + (file->behind_end ? "true" : "false"))
            .c_str());
    separator = ",";
  }
  // The document's figures are the whole disk's, whatever it lists.
  std::vector<const rules::DiskFile*> every_file;
  // These pointers go into directory.files, which stays unchanged while they are used.
  for (const rules::DiskFile& file : directory.files) every_file.push_back(&file);
  Totals totals = totals_of(directory, every_file);
  out(
      "%s], \"file_count\": %d, \"sectors_used\": %d, \"sectors_free\": %d, "
      "\"free_bytes\": %ld}\n",
      files.empty() ? "" : "\n", totals.files, totals.sectors_used, totals.sectors_free,
      totals.free_bytes);
}

// What a damaged chain is, in words; empty for a whole one.
std::string chain_damage(const rules::ChainRead& read, RequestIo& io) {
  using End = rules::ChainRead::End;
  // The place is worked out before the switch because several endings name it; the ending by lack
  // of bytes and the failed read do not use it.
  std::string at = track_words(read.track_code) + ", sector " + std::to_string(read.sector);
  switch (read.end) {
    case End::kWhole:
    // A sink that refuses bytes says nothing about the disk, so it is no damage. The sink that
    // read_file passes never refuses.
    case End::kSinkFailed:
      return "";
    case End::kEndedEarly:
      return "its chain ends " + std::to_string(read.remaining) + " bytes early";
    case End::kRunsOn:
      return std::string("its chain runs past its length, on to ") + at;
    case End::kReadFailed:
      // The words come from the last failure io recorded, not from `read`, so this must be called
      // before io is used for another transfer.
      return "cannot read " + io.failure();
    case End::kOutside:
      return std::string("its chain links outside the disk, to ") + at;
    case End::kDirectory:
      return std::string("its chain links into the directory, to ") + at;
    case End::kLoop:
      return std::string("its chain loops back to ") + at;
  }
  return "";
}

}  // namespace

// At most 4 MiB, the longest length an entry can state.
bool read_file(const std::string& path, RequestIo& io, const rules::DiskFile& file, bool header,
               std::string* data) {
  const uint8_t* entry = file.entry;
  // The header and the data are both appended to this string, so what an earlier call left has to
  // go first.
  data->clear();
  rules::EntryDetails details = rules::entry_details(entry);
  if (details.form == rules::DataForm::kNone) {
    error(path + ": " + shown_name(file) + ": a directory, which holds no data of its own");
    return false;
  }
  if (header) {
    // The KDSK header is built from the entry alone and is offered for one form of data only;
    // other files are refused before anything is read.
    if (details.form != rules::DataForm::kSamChain) {
      error(path + ": " + shown_name(file) + ": a " + type_words(details.type) +
            " file has no KDSK header (--header is for the SAM types)");
      return false;
    }
    uint8_t bytes[kKdskHeaderBytes];
    build_kdsk_header(entry, bytes);
    // The header goes in ahead of the data, so the result is laid out as one file: header first,
    // contents after.
    data->assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  // The chain is handed over piece by piece, and returning true asks for the next piece.
  rules::ChainRead read =
      rules::read_file_data(io, entry, [data](const uint8_t* bytes, uint32_t count) {
        data->append(reinterpret_cast<const char*>(bytes), count);
        return true;
      });
  std::string damage = chain_damage(read, io);
  if (damage.empty()) return true;
  error(path + ": " + shown_name(file) + ": " + damage);
  // The bytes got before the break are still in data, so a caller must go by the result and not by
  // whether data is empty.
  return false;
}

int run_ls(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  // The erased files are listed before any names are selected, so list_erased gets the options and
  // answers for the whole command.
  if (options.erased) return list_erased(options, image, directory);
  bool failed = false;
  // A failure here does not stop the listing: the files that were selected are still printed, and
  // the command ends with 1.
  auto files = select_files(options.image, directory, options.names, &failed);
  if (options.json) {
    print_json(directory, files);
  } else if (options.long_form) {
    print_long(directory, files);
  } else {
    print_names(files);
  }
  return failed ? 1 : 0;
}

// The folder -C names, made with the folders above it that are missing;
// false (and said) when it cannot be, or something else is there.
bool make_target_folder(const std::string& dir) {
  // Walks the path one folder at a time: "a/b/c" is tried as "a", "a/b" and "a/b/c". Starting at 1
  // keeps the leading separator of "/tmp/x" from yielding an empty name, so its first folder is
  // "/tmp". An empty path makes nothing and succeeds.
  for (size_t end = 1; end <= dir.size(); ++end) {
    bool last = end == dir.size();
    if (!last && !host::is_path_separator(dir[end])) continue;
    std::string folder = dir.substr(0, end);
    bool is_folder = false;
    if (host::path_exists(folder, true, &is_folder)) {
      if (is_folder) continue;
      error(folder + ": not a folder, for -C " + dir);
      return false;
    }
    // Another program may make the folder between the look above and this call. Making it then
    // fails, but the second look finds a folder there and the walk goes on.
    if (!host::make_folder(folder) && !(host::path_exists(folder, true, &is_folder) && is_folder)) {
      error(folder + ": cannot make the folder: " + host::error_text(errno));
      return false;
    }
  }
  return true;
}

// Windows's folders do not tell case apart: GAME and game are one file.
#ifdef _WIN32
constexpr bool kCaseBlindFolders = true;
#else
constexpr bool kCaseBlindFolders = false;
#endif

// The name in one case, as a folder that does not tell case apart sees it.
std::string folded(std::string name) {
  // The cast to unsigned char is required: tolower is undefined for a negative value, which a byte
  // above 7Fh is where char is signed.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// True (and said) when a case-blind folder would take `target` for
// another spelling of it copied in this run: the first is kept.
bool is_case_twin(const std::map<std::string, std::string>& copied, const std::string& target) {
  auto earlier = copied.find(folded(target));
  // The same spelling again is no twin; run_get deals with that case through copy_at. With GAME
  // copied first, "game" folds to the same key but differs from the stored "GAME", so it is
  // refused on a case-blind system.
  if (!kCaseBlindFolders || earlier == copied.end() || earlier->second == target) return false;
  error(target + ": this folder does not tell it from " + earlier->second +
        ", copied in this run (copy it into another folder with -C)");
  return true;
}

// The files are read off the disk first, then written together: each whole
// under its name only once all are durable, with one sync (host::
// write_new_files).
int run_get(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  // Comes after the directory has been opened, so an image that cannot be used leaves no new
  // folder behind.
  if (!make_target_folder(options.dir)) return 1;
  bool failed = false;
  std::vector<host::NewFile> copies;
  // Runs in step with copies: said[i] belongs to copies[i], and copy_at holds that same index. The
  // three must change together.
  std::vector<std::string> said;  // what --verbose says of each copy
  std::map<std::string, size_t> copy_at;  // by target
  std::map<std::string, std::string> spelled;  // each target, by its folded form
  for (const rules::DiskFile* file : select_files(options.image, directory, options.names, &failed)) {
    // A stop request ends the reading, not the command: the files read so far still go to
    // write_new_files below, and the result is 1.
    if (stop_asked()) {
      failed = true;
      break;
    }
    // Directories are passed over without a word. read_file would report them as errors, and
    // copying a whole disk that has one would then fail.
    if (rules::entry_details(file->entry).form == rules::DataForm::kNone) continue;
    std::string name = host::host_file_name(file->path);
    std::string target = options.dir == "." ? name : options.dir + "/" + name;
    if (is_case_twin(spelled, target)) {
      failed = true;
      continue;
    }
    // Must follow the twin check, or each target would find itself. emplace leaves an existing key
    // alone, so the first spelling is the one kept.
    spelled.emplace(folded(target), target);
    auto earlier = copy_at.find(target);
    // Two names on the disk can become one host name. Nothing has been written yet, so a look at
    // the host folder would not show the first copy; copy_at does.
    if (earlier != copy_at.end() && !options.force) {
      error(target + ": exists (--force overwrites it)");
      failed = true;
      continue;
    }
    // Asked once for each target: a repeat gets this far only with --force, after its target has
    // already passed.
    if (earlier == copy_at.end() && !may_write_host_file(image.machine, target, options.force)) {
      failed = true;
      continue;
    }
    host::NewFile copy{target, "", options.force};
    bool read = options.salvage
                    ? read_salvaged(options.image, image.io, *file, options.header, &copy.bytes)
                    : read_file(options.image, image.io, *file, options.header, &copy.bytes);
    // What a salvage gets is written even where bytes are missing.
    if (!read) failed = true;
    // A plain copy that broke off is dropped here. A salvaged one goes on to be written, though
    // the command still ends with 1.
    if (!read && !options.salvage) continue;
    char words[64];
    std::snprintf(words, sizeof words, " (%zu bytes)", copy.bytes.size());
    std::string line = shown_name(*file) + " -> " + target + words;
    // A later file of the same host name replaces the earlier, as it would
    // have replaced it on the host.
    if (earlier != copy_at.end()) {
      // Replaced in its old slot, so the indexes in copy_at stay right and one path is not handed
      // over twice. If slot 2 held the target, slot 2 now has the later file's bytes and line.
      copies[earlier->second] = copy;
      said[earlier->second] = line;
      continue;
    }
    // The size before the push is the index the new copy is about to get, so this line has to come
    // before push_back.
    copy_at.emplace(target, copies.size());
    copies.push_back(copy);
    said.push_back(line);
  }
  // The results come back in the order of copies, with 0 for a file that was written. One failure
  // does not hide the others: each is reported under its own path.
  std::vector<int> errors = host::write_new_files(copies);
  for (size_t i = 0; i < copies.size(); ++i) {
    if (errors[i] != 0) {
      error(copies[i].path + ": " + host::error_text(errors[i]));
      failed = true;
    } else if (options.verbose) {
      out("%s\n", said[i].c_str());
    }
  }
  return failed ? 1 : 0;
}

int run_cat(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(options, image, &directory)) return 1;
  // At least one name must have been given, since front() has no meaning on an empty list. Names
  // after the first are not looked at.
  const std::string& name = options.names.front();
  const rules::DiskFile* file = named_file(directory, name);
  if (file == nullptr) {
    error(options.image + ": no file named " + name);
    return 1;
  }
  std::string data;
  // The whole file is gathered before the first byte goes out, so a broken chain leaves standard
  // output empty instead of giving half a file.
  if (!read_file(options.image, image.io, *file, options.header, &data)) return 1;
  // The contents are raw bytes that may include zeros, which a printf-style call would stop at. An
  // empty file writes 0 of 0 bytes and succeeds; a failure that shows only when the buffer is
  // flushed is caught in main.
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}

// Sectors a floppy's reading could not get, as problems; and for each file
// whose chain breaks, a note on standard error that get --salvage gets
// back what is left of it.
void add_recovery_notes(const Options& options, RequestIo& io, const rules::Directory& directory,
                        std::vector<rules::Problem>& problems) {
  // Without a loaded directory there are no files to salvage and no names for the marked sectors,
  // so nothing is added.
  if (directory.load != rules::Load::kLoaded) return;
  std::vector<std::string> salvageable;
  for (const rules::DiskFile& file : directory.files) {
    if (rules::entry_details(file.entry).form == rules::DataForm::kNone) continue;
    // The salvage is run only to learn whether the file is whole; what it recovers is thrown away.
    rules::Salvage salvage = rules::salvage_file(io, file.entry);
    if (!salvage.whole()) salvageable.push_back(shown_name(file));
  }
  for (const std::string& name : salvageable) {
    // This goes to error alone and is not added to problems, so the note by itself does not change
    // the verdict or the JSON document.
    error(options.image + ": " + name + ": zeddisk get --salvage gets back what is left of it");
  }
  for (const std::string& line : marked_sectors(io, directory)) {
    rules::Problem problem;
    // Set against the disk and not a file, because a marked sector may belong to several files or
    // to none; the line already says which.
    problem.whole_disk = true;
    problem.what = line;
    problems.push_back(problem);
  }
}

// A problem's file as listings print it.
std::string shown_problem_file(const rules::Problem& problem) {
  return problem.names.empty() ? rules::show_name(problem.file) : shown_path(problem.names);
}

int run_check(const Options& options) {
  if (!may_be_disk(options)) return 1;
  Image image(options.image);
  // A directory that does not load does not end the command here: check_disk still runs and its
  // problems are printed. Only the test of the disk's family and the recovery notes depend on a
  // loaded one.
  rules::Directory directory = rules::read_directory(image.io);
  if (directory.load == rules::Load::kLoaded && !is_sam_directory(options, directory)) return 1;
  std::vector<rules::Problem> problems = rules::check_disk(image.io);
  if (!image.drive.damage().empty()) {
    rules::Problem damaged;
    damaged.whole_disk = true;
    damaged.what = "the image is damaged: " + image.drive.damage();
    // Put at the front, so that damage to the image itself is read before the problems that may
    // follow from it.
    problems.insert(problems.begin(), damaged);
  }
  // Has to come before the verdict below, because it can add problems that count towards it.
  add_recovery_notes(options, image.io, directory, problems);
  bool sound = true;
  for (const rules::Problem& problem : problems) {
    // A warning alone leaves the disk sound and the result 0; with --strict the same warning makes
    // it 1. Warnings are printed either way.
    if (!problem.warning || options.strict) sound = false;
  }
  if (options.json) {
    // The verdict comes first in the document, which is why it is settled before anything is
    // printed.
    out("{\"sound\": %s, \"problems\": [", sound ? "true" : "false");
    const char* separator = "";
    for (const rules::Problem& problem : problems) {
      out("%s\n  {\"file\": %s, \"problem\": %s, \"warning\": %s}", separator,
                  problem.whole_disk ? "null" : json_string(shown_problem_file(problem)).c_str(),
                  json_string(problem.what).c_str(), problem.warning ? "true" : "false");
      separator = ",";
    }
    out("%s]}\n", problems.empty() ? "" : "\n");
  } else {
    for (const rules::Problem& problem : problems) {
      std::string who = problem.whole_disk ? options.image : shown_problem_file(problem);
      out("%s: %s%s\n", who.c_str(), problem.warning ? "warning: " : "",
                  problem.what.c_str());
    }
  }
  return sound ? 0 : 1;
}

}  // namespace zeddisk
