// The commands that only read the disk: ls, get, cat and check.
#include <cstdio>
#include <cstring>

#include "zeddisk/commands.h"
#include "zeddisk/files.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "disk/kdsk_header.h"
#include "rules/chain.h"
#include "rules/check.h"
#include "rules/name.h"

namespace zeddisk {

namespace {

std::string type_name(int type) {
  switch (type) {
    case 16:
      return "BASIC";
    case 17:
      return "NUMBER ARRAY";
    case 18:
      return "STRING ARRAY";
    case 19:
      return "CODE";
    case 20:
      return "SCREEN$";
    default:
      return std::to_string(type);
  }
}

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
  totals.sectors_free = kDataSectorCount - directory.sectors_counted;
  int free_in_map = rules::free_sector_count(directory.used_map);
  totals.free_bytes = free_in_map > 0 ? long{free_in_map} * kPayloadBytes - kFileHeaderBytes : 0;
  return totals;
}

void print_names(const std::vector<const rules::DiskFile*>& files) {
  std::vector<std::string> names;
  size_t widest = 1;
  for (const rules::DiskFile* file : files) {
    names.push_back(rules::show_name(rules::entry_name(file->entry)));
    widest = std::max(widest, names.back().size());
  }
  size_t columns = 1;
  if (host::is_terminal(stdout)) {
    columns = std::max<size_t>(1, static_cast<size_t>(host::terminal_columns()) / (widest + 2));
  }
  size_t rows = (names.size() + columns - 1) / columns;
  for (size_t row = 0; row < rows; ++row) {
    std::string line;
    for (size_t column = 0; column < columns; ++column) {
      size_t at = column * rows + row;
      if (at >= names.size()) break;
      if (!line.empty()) line += std::string(widest + 2 - names[at - rows].size(), ' ');
      line += names[at];
    }
    std::printf("%s\n", line.c_str());
  }
}

void print_long(const rules::Directory& directory,
                const std::vector<const rules::DiskFile*>& files) {
  for (const rules::DiskFile* file : files) {
    const uint8_t* entry = file->entry;
    std::printf("%-12s %5d %8lu %4d %3d  %s\n", type_name(entry[kEntryType]).c_str(),
                sector_count(entry), static_cast<unsigned long>(file_length(entry)),
                entry[kEntryFirstTrack], entry[kEntryFirstSector],
                rules::show_name(rules::entry_name(entry)).c_str());
  }
  Totals totals = totals_of(directory, files);
  std::printf("label: %s\n", disk_label(directory.first_entry).c_str());
  std::printf("%s, %s used, %d free, %ld bytes free for a new file\n",
              counted(totals.files, "file").c_str(),
              counted(totals.sectors_used, "sector").c_str(), totals.sectors_free,
              totals.free_bytes);
}

void print_json(const rules::Directory& directory,
                const std::vector<const rules::DiskFile*>& files) {
  std::printf("{\"label\": %s, \"files\": [", json_string(disk_label(directory.first_entry)).c_str());
  const char* separator = "";
  for (const rules::DiskFile* file : files) {
    const uint8_t* entry = file->entry;
    std::printf(
        "%s\n  {\"name\": %s, \"type\": %d, \"type_name\": %s, \"sectors\": %d, "
        "\"length\": %lu, \"first_track\": %d, \"first_sector\": %d}",
        separator, json_string(rules::show_name(rules::entry_name(entry))).c_str(), entry[kEntryType],
        json_string(type_name(entry[kEntryType])).c_str(), sector_count(entry),
        static_cast<unsigned long>(file_length(entry)), entry[kEntryFirstTrack],
        entry[kEntryFirstSector]);
    separator = ",";
  }
  // The document's figures are the whole disk's, whatever it lists.
  std::vector<const rules::DiskFile*> every_file;
  for (const rules::DiskFile& file : directory.files) every_file.push_back(&file);
  Totals totals = totals_of(directory, every_file);
  std::printf(
      "%s], \"file_count\": %d, \"sectors_used\": %d, \"sectors_free\": %d, "
      "\"free_bytes\": %ld}\n",
      files.empty() ? "" : "\n", totals.files, totals.sectors_used, totals.sectors_free,
      totals.free_bytes);
}

// What a damaged chain is, in words; empty for a whole one.
std::string chain_damage(const rules::ChainRead& read, RequestIo& io) {
  using End = rules::ChainRead::End;
  char at[48];
  std::snprintf(at, sizeof at, "track %d, sector %d", read.track_code, read.sector);
  switch (read.end) {
    case End::kWhole:
    case End::kSinkFailed:
      return "";
    case End::kEndedEarly:
      return "its chain ends " + std::to_string(read.remaining) + " bytes early";
    case End::kRunsOn:
      return std::string("its chain runs past its length, on to ") + at;
    case End::kReadFailed:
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

// Reads a file's data whole into memory (at most 4 MiB, the longest
// length an entry can state); false (and said) when its chain is damaged.
bool read_file(const std::string& path, RequestIo& io, const uint8_t* entry, bool header,
               std::string* data) {
  data->clear();
  if (header) {
    uint8_t bytes[kKdskHeaderBytes];
    build_kdsk_header(entry, bytes);
    data->assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  rules::ChainRead read = rules::read_chain(
      io, entry, rules::ChainWalk::kChecked, [data](const uint8_t* bytes, uint32_t count) {
        data->append(reinterpret_cast<const char*>(bytes), count);
        return true;
      });
  std::string damage = chain_damage(read, io);
  if (damage.empty()) return true;
  error(path + ": " + rules::show_name(rules::entry_name(entry)) + ": " + damage);
  return false;
}

}  // namespace

int run_ls(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(image, &directory)) return 1;
  bool failed = false;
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

int run_get(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(image, &directory)) return 1;
  bool failed = false;
  for (const rules::DiskFile* file : select_files(options.image, directory, options.names, &failed)) {
    if (stop_asked()) return 1;
    std::string name = rules::show_name(rules::entry_name(file->entry));
    std::string target = options.dir == "." ? name : options.dir + "/" + name;
    if (!may_write_host_file(image.machine, target, options.force)) {
      failed = true;
      continue;
    }
    std::string data;
    if (!read_file(options.image, image.io, file->entry, options.header, &data) ||
        !write_host_file(target, data, options.force)) {
      failed = true;
      continue;
    }
    if (options.verbose) {
      std::printf("%s -> %s (%zu bytes)\n", rules::show_name(rules::entry_name(file->entry)).c_str(),
                  target.c_str(), data.size());
    }
  }
  return failed ? 1 : 0;
}

int run_cat(const Options& options) {
  Image image(options.image);
  rules::Directory directory;
  if (!open_directory(image, &directory)) return 1;
  const std::string& name = options.names.front();
  for (const rules::DiskFile& file : directory.files) {
    if (!names_file(name, rules::entry_name(file.entry))) continue;
    std::string data;
    if (!read_file(options.image, image.io, file.entry, options.header, &data)) return 1;
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
  }
  error(options.image + ": no file named " + name);
  return 1;
}

int run_check(const Options& options) {
  if (!image_exists(options.image)) return 1;
  Image image(options.image);
  std::vector<rules::Problem> problems = rules::check_disk(image.io);
  if (options.json) {
    std::printf("{\"sound\": %s, \"problems\": [", problems.empty() ? "true" : "false");
    const char* separator = "";
    for (const rules::Problem& problem : problems) {
      std::printf("%s\n  {\"file\": %s, \"problem\": %s}", separator,
                  problem.whole_disk ? "null" : json_string(rules::show_name(problem.file)).c_str(),
                  json_string(problem.what).c_str());
      separator = ",";
    }
    std::printf("%s]}\n", problems.empty() ? "" : "\n");
  } else {
    for (const rules::Problem& problem : problems) {
      std::string who = problem.whole_disk ? options.image : rules::show_name(problem.file);
      std::printf("%s: %s\n", who.c_str(), problem.what.c_str());
    }
  }
  return problems.empty() ? 0 : 1;
}

}  // namespace zeddisk
