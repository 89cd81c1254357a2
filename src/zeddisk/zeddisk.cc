// zeddisk's command line: one table of commands, each with the options and
// arguments it takes, parsed by CLI11.
#include "zeddisk/zeddisk.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "zeddisk/commands.h"

namespace zeddisk {

namespace {

// --force once also meant --any on the commands that replace nothing: it
// still does there, with a note.
void not_a_disk_flag(CLI::App& app, Options& o) {
  // Stored in force_for_any and not in force, so that run() can tell the old spelling from a real
  // --force, print its note and set any. A command that defines its own --force must not call this
  // as well: CLI11 throws when a name is added twice to one command.
  app.add_flag("--force", o.force_for_any, "the old spelling of --any")->group("");
}

// Every command reads an image, and --any reads one that does not look
// like a Sam disk.
void image_argument(CLI::App& app, Options& o, const char* name = "IMAGE") {
  app.add_flag("--any", o.any, "read an image that does not look like a Sam disk");
  // A name without a dash is a positional, and CLI11 fills positionals in the order they were
  // added. Callers therefore add the image before their own PATTERN, NAME, FILE or OUT.
  app.add_option(name, o.image, "the disk image (or floppy device)")->required();
}

// One address as Sam users write it: decimal, or hexadecimal after 0x, &
// or $. -1 when it is none.
long address_value(const std::string& text) {
  int base = 10;
  size_t from = 0;
  // A prefix counts only with something after it. A bare "0x" or "&" stays in base 10 and fails in
  // the loop at its x or &, so the size check below catches empty text alone.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    from = 2;
  } else if (text.size() > 1 && (text[0] == '&' || text[0] == '$')) {
    base = 16;
    from = 1;
  }
  if (from == text.size()) return -1;
  long value = 0;
  for (size_t i = from; i < text.size(); ++i) {
    int digit = std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0'
                : base == 16 && std::isxdigit(static_cast<unsigned char>(text[i]))
                    ? std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10
                    : -1;
    // The size is tested before the multiplication: value is then at most FFFFFFh, and FFFFFFh *
    // 16 + 15 = 268435455 still fits a 32-bit long. A result above FFFFFFh can still be returned
    // when the last digit crosses the limit; the range check in code_addresses turns it away.
    if (digit < 0 || value > 0xFFFFFF) return -1;
    value = value * base + digit;
  }
  return value;
}

// ADDRESS[,EXEC] in any of those forms, rewritten as decimal; what is wrong
// with it (a usage error) when it is not one or lies outside the Sam's
// memory.
std::string code_addresses(std::string& text) {
  // Only the first comma splits. "32768,1,2" leaves "1,2" as the second part, which fails at its
  // comma, and "32768," leaves an empty part, which fails too. Without a comma, substr up to npos
  // takes the whole text.
  size_t comma = text.find(',');
  std::vector<std::string> parts = {text.substr(0, comma)};
  if (comma != std::string::npos) parts.push_back(text.substr(comma + 1));
  std::string decimal;
  for (const std::string& part : parts) {
    long value = address_value(part);
    if (value < 0) {
      return text + ": give ADDRESS or ADDRESS,EXEC, each in decimal or in hexadecimal after "
                    "0x, & or $";
    }
    // The same bounds hold for ADDRESS and EXEC, both ends included.
    if (value < 16384 || value > 540671) {
      return text + ": an address of SAM memory is 16384..540671 (&4000..&83FFF)";
    }
    decimal += (decimal.empty() ? "" : ",") + std::to_string(value);
  }
  // Written back only once every part has passed, so the messages above quote what was typed.
  // CLI11 hands the option's text over by reference, and this is what reaches o.code:
  // "&8000,0x8001" becomes "32768,32769".
  text = decimal;
  return "";
}

void patterns_argument(CLI::App& app, Options& o) {
  // Not required: with no pattern o.names stays empty and the command itself decides what that
  // selects.
  app.add_option("PATTERN", o.names, "shell wildcards (*, ?, [...]) matched against whole names");
}

// Several images: IMAGE... fills o.images.
void images_argument(CLI::App& app, Options& o) {
  app.add_flag("--any", o.any, "read an image that does not look like a Sam disk");
  // The list takes every positional that is left, so a command using this has no room for another
  // argument after it.
  app.add_option("IMAGE", o.images, "disk images (or floppy devices), one or more")->required();
}

void define_ls(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  app.add_flag("-l", o.long_form, "type, sectors, length and first sector of each file; totals");
  app.add_flag("--json", o.json, "the same as one JSON document");
  app.add_flag("--erased", o.erased,
               "the erased entries instead: whole, partly overwritten or gone");
  app.add_flag("--images", o.images_only,
               "every argument is an image, each listed whole (no patterns)");
  // With --images too, the parser puts the first argument into o.image and the others into
  // o.names; the command has to read both to get the full list of images.
  image_argument(app, o);
  patterns_argument(app, o);
}

void define_get(CLI::App& app, Options& o) {
  app.add_option("-C", o.dir, "the folder to copy into (default: the current one)");
  app.add_flag("--header", o.header, "open each host file with the 40-byte KDSK header");
  app.add_flag("--force", o.force, "overwrite host files that exist");
  app.add_flag("-v", o.verbose, "one line for each file copied");
  app.add_flag("--salvage", o.salvage,
               "a broken chain: what its chain and then its map still hold, zeros for the rest");
  image_argument(app, o);
  patterns_argument(app, o);
}

void define_cat(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  app.add_flag("--header", o.header, "the 40-byte KDSK header first");
  image_argument(app, o);
  // o.names is a list, which would take any number of names; expected(1) makes a second one a
  // usage error.
  app.add_option("NAME", o.names, "the file's exact name")->required()->expected(1);
}

void define_put(CLI::App& app, Options& o) {
  // One --name applies to every FILE given. Without --force, run_put then skips each file after
  // the first that opened, as it would get the same disk name.
  app.add_option("--name", o.name,
                 "the disk name (default: the file's base name); SUBDIR/NAME puts it into a "
                 "MasterDOS subdirectory");
  app.add_flag("--force", o.force, "replace files of the same name");
  app.add_flag("--unprotect", o.unprotect, "replace protected files too");
  app.add_flag("-v", o.verbose, "one line for each file copied");
  auto* basic = app.add_flag("--basic", o.basic, "tokenise a BASIC program written as text");
  // needs() makes --line without --basic a usage error, so the command never has to explain a line
  // number for a file that is no program.
  app.add_option("--line", o.line, "with --basic: the line (0..65279) it runs from when loaded")
      ->check(CLI::Range(0, 65279).description(""))
      ->type_name("LINE")
      ->needs(basic);
  auto* code = app.add_option("--code", o.code,
                              "a CODE file loaded at ADDRESS (and run from EXEC): decimal, "
                              "or hexadecimal after 0x, & or $")
                   ->type_name("ADDRESS[,EXEC]")
                   ->transform(CLI::Validator(code_addresses, ""));
  auto* screen = app.add_option("--screen", o.screen, "a SCREEN$ of MODE 1..4")
                     ->check(CLI::Range(1, 4).description(""))
                     ->type_name("MODE");
  // An exclusion works in both directions in CLI11, so these three pairs let at most one of
  // --basic, --code and --screen through, in whatever order they are typed.
  basic->excludes(code)->excludes(screen);
  code->excludes(screen);
  image_argument(app, o);
  // A lone - is an ordinary argument to the parser and arrives in o.names as a path; open_content
  // refuses it when there is no --name.
  app.add_option("FILE", o.names, "host files; - reads standard input (with --name)")->required();
}

void define_list(CLI::App& app, Options& o) {
  app.add_flag("--variables", o.variables, "the saved variables after the program, in hex");
  app.add_flag("--codes", o.codes,
               "show control codes (colours, cursor moves) as escapes, as put --basic reads them");
  image_argument(app, o);
  app.add_option("NAME", o.names, "the program's name as ls prints it")->required()->expected(1);
}

void define_show(CLI::App& app, Options& o) {
  app.add_option("-o", o.output, "the PNG file (default: standard output, not a terminal)");
  app.add_option("--phase", o.phase, "a flashing picture's first or second phase (1 or 2)")
      ->check(CLI::Range(1, 2).description(""))
      ->type_name("1|2");
  app.add_flag("--force", o.force, "overwrite the PNG file when it exists");
  image_argument(app, o);
  app.add_option("NAME", o.names, "the screen's name as ls prints it")->required()->expected(1);
}

void define_rm(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  app.add_flag("--unprotect", o.unprotect, "erase protected files too");
  image_argument(app, o);
  // Required, unlike in patterns_argument: rm with an image alone is a usage error and never
  // reaches the disk.
  app.add_option("PATTERN", o.names, "shell wildcards matched against whole names")->required();
}

void define_label(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  image_argument(app, o);
  // Without NAME, run_label prints the present label. The length is not checked here because the
  // limit depends on the disk's family, known only once its directory has been read.
  app.add_option("NAME", o.names, "the new label, ten characters at most (sixteen on a BDOS disk)")->expected(0, 1);
}

void define_format(CLI::App& app, Options& o) {
  // This one is the real force: run_format then skips may_format, the check that the disk holds no
  // files.
  app.add_flag("--force", o.force, "format a disk that holds files");
  app.add_option("--label", o.label, "name the disk afterwards");
  image_argument(app, o);
}

void define_check(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  app.add_flag("--json", o.json, "the problems as one JSON document");
  app.add_flag("--strict", o.strict, "count warnings as problems");
  images_argument(app, o);
}

void define_convert(CLI::App& app, Options& o) {
  app.add_flag("--force", o.force, "replace OUT when it exists");
  app.add_flag("--raw", o.raw, "a raw OUT whatever its name says");
  app.add_flag("--side-major", o.side_major,
               "a raw OUT in the DISCiPLE / +D order: side 0's tracks, then side 1's");
  app.add_option("--retries", o.retries,
                 "reading a floppy: attempts at each failing sector (default 10)")
      ->check(CLI::Range(1, 100));
  app.add_option("--to", o.to,
                 "convert each IN into IN's name with this ending in place of its own "
                 "(mgt, sad, dsk, mgt.gz, ...)");
  // One list holds both the images read and the new one, since its meaning depends on --to. The
  // parser insists on one entry at least; telling IN from OUT and checking the count is left to
  // the command.
  app.add_option("IN OUT", o.images,
                 "the image and the new one, whose name chooses its container; with --to, "
                 "one image or more")
      ->required();
}

void define_undelete(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  app.add_flag("--partial", o.partial,
               "restore a partly overwritten file as far as its sectors are left");
  image_argument(app, o);
  app.add_option("NAME", o.names, "the erased files' names as ls --erased prints them")
      ->required();
}

void define_rescue(CLI::App& app, Options& o) {
  app.add_flag("--force", o.force, "replace OUT when it exists");
  app.add_flag("--json", o.json, "the report as one JSON document");
  image_argument(app, o);
  // OUT has a field of its own and is added after the image, so it takes the second argument.
  app.add_option("OUT", o.out, "the new image; its name chooses its container")->required();
}

void define_map(CLI::App& app, Options& o) {
  not_a_disk_flag(app, o);
  app.add_flag("--summary", o.summary, "one line of sector counts instead of the drawing");
  images_argument(app, o);
}

// define is called for every command at each start, to build the parser; run is called for the
// chosen one alone, after parsing, and its result is the exit status.
struct Command {
  const char* name;
  const char* summary;
  void (*define)(CLI::App& app, Options& options);
  int (*run)(const Options& options);
};

// The spelling check, the parser, the help hint and the final dispatch all walk this table, so a
// new command needs a row here and its two functions. The order matters: subcommands are added in
// it, and the spelling check keeps the earlier of two equally near names.
constexpr Command kCommands[] = {
    {"ls", "list the files", define_ls, run_ls_each},
    {"get", "copy files off the disk", define_get, run_get},
    {"cat", "write one file's bytes to standard output", define_cat, run_cat},
    {"put", "copy host files onto the disk", define_put, run_put},
    {"rm", "erase files", define_rm, run_rm},
    {"label", "print or set the disk's name", define_label, run_label},
    {"format", "format the disk, creating an image that does not exist", define_format,
     run_format},
    {"check", "report every problem of the directory and the chains", define_check, run_check_each},
    {"convert", "write a disk into another container", define_convert, run_convert_each},
    {"map", "draw the disk, one cell per sector", define_map, run_map_each},
    {"list", "print a BASIC program as text", define_list, run_list},
    {"show", "draw a SCREEN$ as a PNG picture", define_show, run_show},
    {"undelete", "put erased files back", define_undelete, run_undelete},
    {"rescue", "copy every file that can be recovered into a new image", define_rescue,
     run_rescue},
};

// Edits (a letter added, dropped or changed) that turn one word into another.
size_t edit_distance(const std::string& from, const std::string& to) {
  // One row of the usual table is kept: after i letters of from, row[j] is the distance from those
  // letters to the first j of to. It starts as 0, 1, 2... since j letters must be added to
  // nothing.
  std::vector<size_t> row(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      size_t above = row[j];
      // The three choices are dropping a letter of from, adding one of to, and keeping or changing
      // one. The last needs the previous row's value at j - 1, already overwritten, hence
      // diagonal. For "gte" to "get" the rows are 0123, 1012, 2111, 3212: two swapped letters cost
      // 2.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] != to[j - 1])});
      diagonal = above;
    }
  }
  return row[to.size()];
}

// A first word that names no command is said, with the nearest command
// when one is a typing slip away. False then.
bool names_a_command(int argc, char** argv) {
  // No word at all, or an option such as --help, is left for CLI11 to answer.
  if (argc < 2 || argv[1][0] == '-') return true;
  std::string word = argv[1];
  const Command* nearest = nullptr;
  size_t best = 3;  // more edits than this is no slip
  for (const Command& command : kCommands) {
    if (word == command.name) return true;
    size_t distance = edit_distance(word, command.name);
    // Strictly less, so a hint needs one or two edits, and a tie keeps the earlier row: "lis" is
    // one edit from both ls and list, and ls is offered.
    if (distance < best) {
      best = distance;
      nearest = &command;
    }
  }
  std::string hint = nearest ? std::string(" (did you mean ") + nearest->name + "?)" : "";
  std::fprintf(stderr, "zeddisk: %s is not a command%s\nzeddisk: see zeddisk --help\n",
               word.c_str(), hint.c_str());
  return false;
}

// CLI11's message in zeddisk's style: a sentence begins in lower case
// ("the following argument...", "--screen: value 7 ..."), a name in
// capitals (IMAGE) stays.
std::string in_our_style(std::string text) {
  // The search ends at the first space, so a ": " counts only when it closes the first word. In
  // "--screen: Value 7" it is found at 8 and the sentence starts at 10; a colon further on is
  // ignored.
  size_t at = text.rfind(": ", text.find(' '));
  at = text[0] == '-' && at != std::string::npos ? at + 2 : 0;
  // A capital followed by a small letter begins a sentence: "The" becomes "the", while "IMAGE" has
  // a capital second and stays. The size test covers both letters looked at.
  if (text.size() > at + 1 && std::isupper(static_cast<unsigned char>(text[at])) &&
      std::islower(static_cast<unsigned char>(text[at + 1]))) {
    text[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
  }
  return text;
}

}  // namespace

int run(int argc, char** argv, const char* version) {
  // Asked before CLI11 parses, so that a mistyped command gets the hint. Usage errors return 2;
  // otherwise the status is the command's own, or CLI11's for help and version.
  if (!names_a_command(argc, argv)) return 2;
  CLI::App app{"zeddisk: Sam-format disks and disk images from the command line"};
  app.name("zeddisk");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", std::string("zeddisk ") + version, "print the version and exit");
  app.require_subcommand(1, 1);
  // A path such as /tmp/disk.mgt is an argument, on Windows too: options
  // begin with - alone (CLI11 would take /x there for an option).
  app.allow_windows_style_options(false);
  // The parser keeps references into this object, so it must outlive the parse. Commands share its
  // fields, names and force among them, without clashing because one run accepts exactly one
  // command.
  Options options;
  for (const Command& command : kCommands) {
    command.define(*app.add_subcommand(command.name, command.summary), options);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::string help = "zeddisk --help";
    for (const Command& command : kCommands) {
      // The command may have been recognised before the parse failed; its own help is then the one
      // to point at, else the general one.
      if (app.got_subcommand(command.name)) help = std::string("zeddisk ") + command.name + " --help";
    }
    std::fprintf(stderr, "zeddisk: %s\nzeddisk: see %s\n", in_our_style(e.what()).c_str(),
                 help.c_str());
    return 2;
  }
  // The flag is set only by the parse, and the command gets its options as const, so the change is
  // made between the two. The note goes to stderr and stays out of a listing or JSON on standard
  // output.
  if (options.force_for_any) {
    std::fprintf(stderr, "zeddisk: note: --force here is now spelled --any (read an image that "
                         "does not look like a Sam disk)\n");
    options.any = true;
  }
  for (const Command& command : kCommands) {
    if (app.got_subcommand(command.name)) return command.run(options);
  }
  return 2;
}

}  // namespace zeddisk
