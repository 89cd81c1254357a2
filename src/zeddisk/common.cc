
#include <cstdio>

#include "zeddisk/commands.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "pc/disk_status.h"
#include "rules/name.h"

namespace zeddisk {

void error(const std::string& text) { std::fprintf(stderr, "zeddisk: %s\n", text.c_str()); }

Image::Image(const std::string& image_path)
    : path(image_path), drive(image_drive_name(image_path)), machine(drive), io(machine) {}

Image::~Image() { close(); }

bool Image::close() {
  if (closed_) return true;
  closed_ = true;
  return machine.commit();
}

bool image_exists(const std::string& path) {
  if (host::path_exists(path, true)) return true;
  error(path + ": " + host::error_text(errno));
  return false;
}

bool open_directory(Image& image, rules::Directory* directory) {
  if (!image_exists(image.path)) return false;
  const std::string& path = image.path;
  RequestIo& io = image.io;
  *directory = rules::read_directory(io);
  switch (directory->load) {
    case rules::Load::kLoaded:
      return true;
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
}

std::vector<const rules::DiskFile*> select_files(const std::string& path,
                                                 const rules::Directory& directory,
                                                 const std::vector<std::string>& patterns,
                                                 bool* failed) {
  std::vector<const rules::DiskFile*> chosen;
  std::vector<bool> used(patterns.size(), false);
  for (const rules::DiskFile& file : directory.files) {
    std::string name = rules::entry_name(file.entry);
    bool matched = patterns.empty();
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (pattern_names_file(patterns[i], name)) matched = used[i] = true;
    }
    if (matched) chosen.push_back(&file);
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    if (used[i]) continue;
    error(path + ": no file matches " + patterns[i]);
    *failed = true;
  }
  return chosen;
}

std::string disk_label(const uint8_t* first_entry) {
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
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

bool names_file(const std::string& typed, const std::string& name) {
  return typed == rules::show_name(name) || rules::parse_name(typed) == name;
}

bool pattern_names_file(const std::string& pattern, const std::string& name) {
  return wildcard_match(pattern, rules::show_name(name)) ||
         wildcard_match(rules::parse_name(pattern), name);
}

std::string counted(long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool stop_asked() { return host::stop_requested() != 0; }

}  // namespace zeddisk
