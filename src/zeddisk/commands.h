// zeddisk's commands, each a function of the parsed command line that
// returns the exit status: 0 when everything asked was done, 1 when anything
// failed (the rest still done where it can be).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/screen.h"
#include "pc/storage/container.h"
#include "zeddisk/drive.h"
#include "rules/directory.h"

namespace zeddisk {

struct Options {
  std::string image;                  // IMAGE, or IN for convert
  std::vector<std::string> images;    // check's and map's IMAGE..., ls --images
  bool images_only = false;           // ls --images: every argument an image
  bool summary = false;               // map --summary: one line an image
  std::string to;                     // convert --to: the ending of each OUT
  std::string out;                    // OUT for convert
  std::vector<std::string> names;     // PATTERN..., FILE... or NAME
  std::string dir = ".";              // get -C
  std::string name;                   // put --name, label's NAME
  std::string label;                  // format --label
  bool long_form = false;
  bool json = false;
  bool header = false;
  bool force = false;       // replace what exists
  bool any = false;         // read what does not look like a Sam disk
  bool force_for_any = false;  // --force where it once meant --any
  bool unprotect = false;  // rm and put --force: protected files too
  bool strict = false;     // check: warnings count
  bool side_major = false; // convert: a raw OUT in the DISCiPLE / +D order
  bool raw = false;        // convert: a raw OUT whatever its name
  bool verbose = false;
  // What is on the disk, as a person wants it.
  bool variables = false;             // list --variables
  bool codes = false;                 // list --codes
  std::string output;                 // show -o
  int phase = 1;                      // show --phase
  bool basic = false;                 // put --basic
  long line = -1;                     // put --line: the autorun line
  std::string code;                   // put --code ADDRESS[,EXEC]
  int screen = 0;                     // put --screen MODE
  // Getting back what a disk has lost.
  bool erased = false;                // ls --erased
  bool partial = false;               // undelete --partial
  bool salvage = false;               // get --salvage
  int retries = 10;                   // convert --retries: reading a floppy
};

int run_ls(const Options& options);
int run_get(const Options& options);
int run_cat(const Options& options);
int run_put(const Options& options);
int run_rm(const Options& options);
int run_label(const Options& options);
int run_format(const Options& options);
int run_check(const Options& options);
int run_convert(const Options& options);
int run_map(const Options& options);
int run_ls_each(const Options& options);
int run_check_each(const Options& options);
int run_map_each(const Options& options);
int run_convert_each(const Options& options);
int run_list(const Options& options);
int run_show(const Options& options);
int run_undelete(const Options& options);
int run_rescue(const Options& options);

// What every command shares.

// Writes "zeddisk: TEXT" and a newline on standard error.
void error(const std::string& text);

// An image opened for one command: its drive, the PC around it and the
// sectors reached through both. Committed when it is closed.
class Image {
 public:
  explicit Image(const std::string& image_path);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Commits the image; false (and said) when that failed.
  bool close();

  std::string path;
  pc::Drive drive;
  pc::Machine machine;
  RequestIo io;

 private:
  bool closed_ = false;
};

// True when the image exists; otherwise says so.
bool image_exists(const std::string& path);
// True when it exists and may be a disk (a raw file's size a whole number
// of track sides), or --force; otherwise says so.
bool may_be_disk(const Options& options);

// Reads the directory of an image that may be a disk; false (and said) when
// there is no image, its directory cannot be read, or it cannot be a Sam
// directory at all (unless --force).
bool open_directory(const Options& options, Image& image, rules::Directory* directory);
// False (and said) when the directory cannot be a Sam directory at all.
bool is_sam_directory(const Options& options, const rules::Directory& directory);

// True when what the user typed names the file: the name as listings print
// it, or its bytes with %XX read back.
bool names_file(const std::string& typed, const std::string& name);
// The same for a shell wildcard, matched against the printed name, or with
// its %XX read back against the plain bytes.
bool pattern_names_file(const std::string& pattern, const std::string& name);
// A path as typed, in the names of its parts, each read as listings print a
// name: only a '/' typed as such parts them, so that "A%2FB" is the one
// name "A/B" and never B in the subdirectory A.
std::vector<std::string> typed_parts(const std::string& typed);
// How a typed name names a file of the disk: as its path ("GAMES/ELITE"),
// a '/' typed as such parting the names of the subdirectories that hold it;
// or, where it names no file so, as the plain bytes of a name outside
// every subdirectory, a '/' one of them ("A/B" for the file listed A%2FB).
enum class NameForm { kPath, kPlainBytes };
bool names_file(const std::string& typed, const rules::DiskFile& file, NameForm form);
bool pattern_names_file(const std::string& pattern, const rules::DiskFile& file, NameForm form);
// The first file the typed name names, read as a path first; null for none.
const rules::DiskFile* named_file(const rules::Directory& directory, const std::string& typed);

// The files the patterns name, in directory order (every live file when
// there are none); each pattern that matches nothing is said, and *failed set.
std::vector<const rules::DiskFile*> select_files(const std::string& path,
                                                 const rules::Directory& directory,
                                                 const std::vector<std::string>& patterns,
                                                 bool* failed);

// A file's name as ls prints it: its path, each name in it as listings
// print names ("GAMES/ELITE").
std::string shown_name(const rules::DiskFile& file);
std::string shown_path(const std::vector<std::string>& names);

// The disk's label as the listing shows it: its name, or Masterdos, Samdos.
std::string disk_label(const uint8_t* first_entry);
// The same as listings print names: a label of control bytes escaped.
std::string shown_label(const uint8_t* first_entry);

// "1 file", "2 files": a count and its noun.
std::string counted(long count, const std::string& noun);

// The disk map: one cell per sector, side 0's 800 cells then side 1's, each
// side track by track, sector 1 first. A cell's mark is '#' directory, '.'
// free, '!' claimed by two files (or by a file and the directory), 'x'
// missing or damaged, else the mark of the file that holds it.
struct MapCell {
  char mark = '.';
  int file = -1;  // index into the directory's files, or -1
};
struct DiskMap {
  std::vector<MapCell> cells;
  bool damaged = false;  // some sector could not be read
};
DiskMap disk_map(RequestIo& io, const rules::Directory& directory);
// The mark of the directory's file at this index.
char file_mark(size_t file);

// Reads a file's data whole into memory; false (and said) when its chain
// is damaged. `header` puts the KDSK header first (the SAM types alone).
bool read_file(const std::string& path, RequestIo& io, const rules::DiskFile& file, bool header,
               std::string* data);

// ls --erased: the erased entries and what is left of each.
int list_erased(const Options& options, Image& image, const rules::Directory& directory);
// Reads what is left of a file: its chain as far as it is sound, then its
// map; the ranges said on standard error when it is not whole. False when
// any byte is missing (zeros stand for it).
bool read_salvaged(const std::string& path, RequestIo& io, const rules::DiskFile& file,
                   bool header, std::string* data);

// Writes OUT, in the container its name chooses, from the disk in `in`;
// sectors missing or damaged in `in` are said and clear *sound. False (and
// said) when OUT could not be written.
bool write_image(const Options& options, const storage::Container& in, bool* sound = nullptr);

// True when put is asked to make the file's entry itself (--basic, --code,
// --screen) or to read standard input.
bool puts_content(const Options& options, const std::string& path);
// The bytes put stores for the host file under such an option: a KDSK
// header as a SAM saves that kind of file, then its data. False (and said)
// when the file cannot be read or does not fit what was asked.
bool prepare_content(const Options& options, const std::string& path, const std::string& padded,
                     std::string* bytes);

// Draws the SCREEN$ of the directory that options.names names
// (options.phase); false (and said) when it is no screen or cannot be drawn.
bool draw_screen_file(const Options& options, RequestIo& io, const rules::Directory& directory,
                      content::Picture* picture);

// True when a stop was asked for (a signal): the command ends at a safe point.
bool stop_asked();

}  // namespace zeddisk
