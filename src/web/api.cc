// The page's way into the disks: a small C API over zeddisk's own commands,
// so that the page lists, checks, reads and changes a disk exactly as the
// command line does.
//
// The page keeps the image in the in-memory file system that the host
// layer reads and writes here, as it reads and writes host files on a
// POSIX system: the drive opens the image by its name, holds a container in
// memory and commits it back into that file, and the page takes the file's
// bytes when the user downloads the disk. Each call runs one command on the
// image, leaves what the command prints on standard output in kOutputFile
// for the page to read, and returns the command's exit status. What the
// command says on standard error reaches the page line by line.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/storage/container.h"
#include "zeddisk/commands.h"
#include "content/screen.h"
#include "zeddisk/text.h"

namespace {

constexpr char kOutputFile[] = "/web/out";

// Runs one command with standard output sent to kOutputFile.
int run_captured(int (*command)(const zeddisk::Options&), const zeddisk::Options& options) {
  std::fflush(stdout);
  if (std::freopen(kOutputFile, "wb", stdout) == nullptr) return 1;
  int status = command(options);
  std::fflush(stdout);
  return status;
}

// A pattern that matches the name alone: each wildcard character as a
// bracket of its own.
std::string exact_pattern(const std::string& name) {
  std::string pattern;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

zeddisk::Options image_options(const char* image) {
  zeddisk::Options options;
  options.image = image;
  return options;
}

// The disk map as JSON: "marks", one character a sector in the order of
// zeddisk::disk_map, and "files", the index of the file in each (-1 none).
int print_map(const zeddisk::Options& options) {
  zeddisk::Image image(options.image);
  rules::Directory directory;
  if (!zeddisk::open_directory(options, image, &directory)) return 1;
  zeddisk::DiskMap map = zeddisk::disk_map(image.io, directory);
  std::string marks;
  std::string files;
  for (const zeddisk::MapCell& cell : map.cells) {
    marks += cell.mark;
    files += (files.empty() ? "" : ",") + std::to_string(cell.file);
  }
  std::printf("{\"marks\": %s, \"files\": [%s], \"damaged\": %s}\n",
              zeddisk::json_string(marks).c_str(), files.c_str(),
              map.damaged ? "true" : "false");
  return map.damaged ? 1 : 0;
}

// The picture of a SCREEN$: its width and height, 32 bits each, little-
// endian, then four bytes a pixel (red, green, blue, 255), rows top down.
int print_screen(const zeddisk::Options& options) {
  zeddisk::Image image(options.image);
  rules::Directory directory;
  if (!zeddisk::open_directory(options, image, &directory)) return 1;
  content::Picture picture;
  if (!zeddisk::draw_screen_file(options, image.io, directory, &picture)) return 1;
  uint8_t size[8];
  for (int i = 0; i < 4; ++i) {
    size[i] = static_cast<uint8_t>(picture.width >> (8 * i));
    size[4 + i] = static_cast<uint8_t>(picture.height >> (8 * i));
  }
  std::string rgba(reinterpret_cast<const char*>(size), sizeof size);
  for (size_t at = 0; at + 2 < picture.rgb.size(); at += 3) {
    rgba.append(reinterpret_cast<const char*>(&picture.rgb[at]), 3);
    rgba += '\xff';
  }
  return std::fwrite(rgba.data(), 1, rgba.size(), stdout) == rgba.size() ? 0 : 1;
}

}  // namespace

extern "C" {

// The listing as zeddisk ls --json prints it.
EMSCRIPTEN_KEEPALIVE int web_ls(const char* image) {
  zeddisk::Options options = image_options(image);
  options.json = true;
  return run_captured(zeddisk::run_ls, options);
}

// check's findings as zeddisk check --json prints them.
EMSCRIPTEN_KEEPALIVE int web_check(const char* image) {
  zeddisk::Options options = image_options(image);
  options.json = true;
  return run_captured(zeddisk::run_check, options);
}

// The disk map (print_map).
EMSCRIPTEN_KEEPALIVE int web_map(const char* image) {
  return run_captured(print_map, image_options(image));
}

// One file's bytes, as zeddisk cat [--header] gives them.
EMSCRIPTEN_KEEPALIVE int web_cat(const char* image, const char* name, int header) {
  zeddisk::Options options = image_options(image);
  options.names = {name};
  options.header = header != 0;
  return run_captured(zeddisk::run_cat, options);
}

// A BASIC program listed as text, as zeddisk list prints it.
EMSCRIPTEN_KEEPALIVE int web_list(const char* image, const char* name) {
  zeddisk::Options options = image_options(image);
  options.names = {name};
  return run_captured(zeddisk::run_list, options);
}

// A SCREEN$ drawn in phase 1 or 2 (print_screen).
EMSCRIPTEN_KEEPALIVE int web_screen(const char* image, const char* name, int phase) {
  zeddisk::Options options = image_options(image);
  options.names = {name};
  options.phase = phase;
  return run_captured(print_screen, options);
}

// Puts the host file at host_path under its base name (or `name` when it
// is not empty), as zeddisk put [--force] [--basic [--line LINE]] [--code
// CODE] does: with `basic`, the file is a program as text, tokenised, run
// from `line` when it is not negative; a `code` not empty (ADDRESS[,EXEC]
// in decimal) makes it a CODE file loaded there.
EMSCRIPTEN_KEEPALIVE int web_put(const char* image, const char* host_path, const char* name,
                                 int force, int basic, int line, const char* code) {
  zeddisk::Options options = image_options(image);
  options.names = {host_path};
  options.name = name;
  options.force = force != 0;
  options.basic = basic != 0;
  options.line = line;
  options.code = code;
  return run_captured(zeddisk::run_put, options);
}

// Formats a new image at path, as zeddisk format [--label LABEL] does.
EMSCRIPTEN_KEEPALIVE int web_format(const char* path, const char* label) {
  zeddisk::Options options = image_options(path);
  options.label = label;
  return run_captured(zeddisk::run_format, options);
}

// Writes the disk into the image `out`, whose name chooses its container,
// replacing it, as zeddisk convert --force does.
EMSCRIPTEN_KEEPALIVE int web_convert(const char* image, const char* out) {
  zeddisk::Options options = image_options(image);
  options.out = out;
  options.force = true;
  return run_captured(zeddisk::run_convert, options);
}

// Erases the file of this name (as ls shows it), as zeddisk rm does.
EMSCRIPTEN_KEEPALIVE int web_rm(const char* image, const char* name, int unprotect) {
  zeddisk::Options options = image_options(image);
  options.names = {exact_pattern(name)};
  options.unprotect = unprotect != 0;
  return run_captured(zeddisk::run_rm, options);
}

// The erased entries, as zeddisk ls --erased --json prints them.
EMSCRIPTEN_KEEPALIVE int web_erased(const char* image) {
  zeddisk::Options options = image_options(image);
  options.erased = true;
  options.json = true;
  return run_captured(zeddisk::run_ls, options);
}

// Puts the erased file of this name back, as zeddisk undelete does
// (--partial when partial is not 0).
EMSCRIPTEN_KEEPALIVE int web_undelete(const char* image, const char* name, int partial) {
  zeddisk::Options options = image_options(image);
  options.names = {name};
  options.partial = partial != 0;
  return run_captured(zeddisk::run_undelete, options);
}

// Names the disk, as zeddisk label IMAGE NAME does.
EMSCRIPTEN_KEEPALIVE int web_label(const char* image, const char* label) {
  zeddisk::Options options = image_options(image);
  options.names = {label};
  return run_captured(zeddisk::run_label, options);
}

// Rewrites the file at path (an image the page has unpacked from gzip) as
// the gzip stream of stored blocks that the page's drive reads and writes.
EMSCRIPTEN_KEEPALIVE int web_wrap_gzip(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  std::vector<uint8_t> wrapped = storage::gzip_bytes(bytes);
  file = std::fopen(path, "wb");
  if (file == nullptr) return 1;
  bool written = std::fwrite(wrapped.data(), 1, wrapped.size(), file) == wrapped.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}

}  // extern "C"
