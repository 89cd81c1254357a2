
#include <cstdio>

#include "zeddisk/commands.h"
#include "zeddisk/text.h"
#include "host/host.h"
#include "rules/family.h"

namespace zeddisk {

void error(const std::string& text) { std::fprintf(stderr, "zeddisk: %s\n", text.c_str()); }

Image::Image(const std::string& path)
    : drive(image_drive_name(path)), machine(drive), io(machine) {}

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

bool read_files(const std::string& path, RequestIo& io, rules::Directory* directory) {
  *directory = rules::read_directory(io);
  switch (directory->load) {
    case rules::Load::kLoaded:
      return true;
    case rules::Load::kMsdos:
      error(path + ": an MS-DOS disk, not a Sam disk");
      return false;
    default:
      error(path + ": cannot read the directory: " + io.failure());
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
    std::string shown = shown_name(file);
    bool matched = patterns.empty();
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (wildcard_match(patterns[i], file.path) || wildcard_match(patterns[i], shown)) {
        matched = used[i] = true;
      }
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

std::string shown_path(const std::string& path) {
  std::string shown;
  size_t from = 0;
  while (true) {
    size_t slash = path.find('/', from);
    shown += host_name(path.substr(from, slash - from));
    if (slash == std::string::npos) return shown;
    shown += '/';
    from = slash + 1;
  }
}

std::string shown_name(const rules::DiskFile& file) { return shown_path(file.path); }

bool names_file(const std::string& name, const rules::DiskFile& file) {
  return name == file.path || name == shown_name(file);
}

std::string disk_label(const uint8_t* first_entry) {
  rules::DiskKind kind = rules::disk_kind(first_entry);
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
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

bool stop_asked() { return host::stop_requested() != 0; }

}  // namespace zeddisk
