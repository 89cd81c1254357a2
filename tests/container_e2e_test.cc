// Every container behaves as a raw image does: the real binary run on each
// form of one disk prints the same, exits the same and leaves the same
// 1600 sectors (read back with the tests' own decoder), and a run that
// changes nothing leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "container_fixture.h"

namespace {

Bytes raw_bytes(const DiskImage& image) { return image.bytes; }
Bytes raw_gzip(const DiskImage& image) { return gzip(image.bytes); }
Bytes extended_dsk_gzip(const DiskImage& image) { return gzip(to_extended_dsk(image)); }

struct Form {
  const char* file;
  Bytes (*make)(const DiskImage&);
  const char* signature;  // of the file, or of what its gzip holds
};

const Form kForms[] = {
    {"disk.img", raw_bytes, ""},
    {"disk.sad", to_sad, "Aley's disk backup"},
    {"disk.dsk", to_extended_dsk, "EXTENDED CPC DSK File\r\nDisk-Info\r\n"},
    {"standard.dsk", to_standard_dsk, "MV - CPCEMU"},
    {"disk.mgt.gz", raw_gzip, ""},
    {"disk.dsk.gz", extended_dsk_gzip, "EXTENDED CPC DSK File\r\nDisk-Info\r\n"},
};

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Files on both sides, one in the very last sector (track 79 side 1
// sector 10), and a disk name.
DiskImage sample_disk() {
  DiskImage image;
  image.add_file(0, "ALPHA", repeat("alpha ", 200), {0, 1, 2});
  image.add_file(1, "BETA", repeat("beta on side one ", 90), {760, 761, 762, 770});
  image.add_file(2, "LAST", "the last sector", {1559});
  std::memcpy(image.entry(0) + 210, "SAMPLE    ", 10);
  return image;
}

std::string kdsk_file() {
  std::string header = "KDSK\x10KFILE     ";
  for (int i = 0; i < 25; ++i) header += static_cast<char>(0xB0 + i);
  return header + repeat("kdsk data ", 70);
}

struct Step {
  std::vector<std::string> args;
  bool changes;  // the disk
  std::map<std::string, std::string> host_files;  // written before the run
  std::vector<std::string> outputs;               // host files it writes
};

const Step kSteps[] = {
    {{"/d"}, false, {}, {}},
    {{"ALPHA", "BETA", "LAST", "NOSUCH"}, false, {}, {"ALPHA", "BETA", "LAST"}},
    {{"/h", "ALPHA", "LAST"}, false, {}, {"ALPHA", "LAST"}},
    {{"/w", "NEW"}, true, {{"NEW", repeat("a new file ", 400)}}, {}},
    {{"/w", "ALPHA"}, true, {{"ALPHA", repeat("replaced ", 700)}}, {}},
    {{"/w", "KFILE"}, true, {{"KFILE", kdsk_file()}}, {}},
    {{"/e", "BETA"}, true, {}, {}},
    {{"/n", "RENAMED"}, true, {}, {}},
    {{"/o", "4", "1"}, false, {}, {}},
    {{"/h", "KFILE", "NEW"}, false, {}, {"KFILE", "NEW"}},
    {{"/f"}, true, {}, {}},
    {{"/d"}, false, {}, {}},
};

// What shows that a run left a file alone: the same file (its inode, where
// the host has them), last written at the same time, holding the same bytes.
struct FileState {
  uint64_t inode;
  std::filesystem::file_time_type mtime;
  std::string bytes;
};

FileState state_of(const Workspace& ws, const std::string& name) {
  std::error_code error;
  std::filesystem::file_time_type mtime =
      std::filesystem::last_write_time(host_path(ws.path(name)), error);
  EXPECT_FALSE(error) << name;
  uint64_t inode = 0;
#ifndef _WIN32
  struct stat info {};
  EXPECT_EQ(stat(ws.path(name).c_str(), &info), 0) << name;
  inode = info.st_ino;
#endif
  return {inode, mtime, ws.read_file(name)};
}

void expect_same_disk(const Workspace& raw, const Workspace& ws, const Form& form) {
  Bytes file = bytes_of(ws.read_file(form.file));
  Bytes inner = file.size() >= 2 && file[0] == 0x1F && file[1] == 0x8B ? gunzip(file) : file;
  std::string name = form.file;
  bool gz = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
  EXPECT_EQ(inner != file, gz) << "gzip kept";
  EXPECT_EQ(text(inner).substr(0, std::strlen(form.signature)), form.signature);
  int missing = -1;
  DiskImage held = from_container(file, &missing);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(held.bytes == raw.image().bytes) << "the sectors differ from the raw image's";
}

TEST(ContainerEndToEnd, EveryFormRunsAsTheRawImage) {
  DiskImage disk = sample_disk();
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.file);
    Workspace raw, ws;
    raw.write_image(disk);
    ws.write_file(form.file, text(form.make(disk)));
    std::map<std::string, std::string> drive0 = {{"ZEDCOPY_DRIVE0", form.file}};
    for (const Step& step : kSteps) {
      SCOPED_TRACE(step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
      for (const auto& [name, bytes] : step.host_files) {
        raw.write_file(name, bytes);
        ws.write_file(name, bytes);
      }
      FileState before = state_of(ws, form.file);
      RunResult expected = raw.run(step.args);
      RunResult run = ws.run(step.args, drive0);
      EXPECT_EQ(run.out, expected.out);
      EXPECT_EQ(run.exit_code, expected.exit_code);
      EXPECT_EQ(run.err, expected.err);
      for (const std::string& name : step.outputs) {
        EXPECT_EQ(ws.read_file(name), raw.read_file(name)) << name;
      }
      expect_same_disk(raw, ws, form);
      if (!step.changes) {
        FileState after = state_of(ws, form.file);
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_TRUE(after.mtime == before.mtime);
        EXPECT_TRUE(after.bytes == before.bytes) << "the file changed";
      }
    }
  }
}

// /f on a file that does not exist makes the container its name asks for,
// holding the disk a format of a raw image makes.
TEST(ContainerEndToEnd, FormatMakesTheContainerTheNameAsksFor) {
  Workspace raw;
  RunResult expected = raw.run({"/f"}, {{"ZEDCOPY_DRIVE0", "new.img"}});
  DiskImage formatted;
  formatted.bytes = bytes_of(raw.read_file("new.img"));
  ASSERT_EQ(formatted.bytes.size(), 819200u);
  struct Case {
    const char* name;
    const char* signature;  // of the container, inside the gzip where there is one
  } cases[] = {
      {"new.img", ""},
      {"new.sad", "Aley's disk backup\x02\x50\x0a\x08"},
      {"new.dsk", "EXTENDED CPC DSK File\r\nDisk-Info\r\n"},
      {"new.mgt.gz", ""},
      {"new.dsk.gz", "EXTENDED CPC DSK File\r\nDisk-Info\r\n"},
      {"new.sad.gz", "Aley's disk backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    RunResult run = ws.run({"/f"}, {{"ZEDCOPY_DRIVE0", c.name}});
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    Bytes file = bytes_of(ws.read_file(c.name));
    bool gz = std::string(c.name).find(".gz") != std::string::npos;
    if (gz) {
      EXPECT_EQ(text(file).substr(0, 2), "\x1f\x8b");
    }
    Bytes inner = gz ? gunzip(file) : file;
    EXPECT_EQ(text(inner).substr(0, std::strlen(c.signature)), c.signature);
    if (c.signature[0] == '\0') {
      EXPECT_EQ(inner.size(), 819200u);  // raw
    }
    // The same gzip header on every system: no time, fastest level, Unix.
    if (gz) {
      EXPECT_EQ(Bytes(file.begin(), file.begin() + 10),
                (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 4, 3}));
    }
    int missing = -1;
    EXPECT_TRUE(from_container(file, &missing).bytes == formatted.bytes);
    EXPECT_EQ(missing, 0);
    RunResult listing = ws.run({"/d"}, {{"ZEDCOPY_DRIVE0", c.name}});
    EXPECT_EQ(listing.out, raw.run({"/d"}, {{"ZEDCOPY_DRIVE0", "new.img"}}).out);
  }
}

// A damaged container is a write-protected disk: what can be read is read,
// and the file is never touched.
TEST(ContainerEndToEnd, ADamagedContainerIsReadOnly) {
  DiskImage disk = sample_disk();
  Bytes cut = to_extended_dsk(disk);
  cut.resize(cut.size() - 100);
  Workspace raw, ws;
  raw.write_image(disk);
  ws.write_file("cut.dsk", text(cut));
  std::map<std::string, std::string> drive0 = {{"ZEDCOPY_DRIVE0", "cut.dsk"}};
  FileState before = state_of(ws, "cut.dsk");
  RunResult run = ws.run({"/d", "ALPHA"}, drive0);
  EXPECT_EQ(run.out, raw.run({"/d", "ALPHA"}).out);
  EXPECT_EQ(run.err,
            "zedcopy: drive 0 is cut.dsk: Extended DSK, track 79 side 1 runs past the end "
            "of the file: read-only\n");
  ws.write_file("NEW", "new");
  RunResult write = ws.run({"/w", "NEW"}, drive0);
  EXPECT_NE(write.exit_code, 0);
  FileState after = state_of(ws, "cut.dsk");
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_TRUE(after.bytes == before.bytes);
}

}  // namespace

namespace {

// A cut gzip still gives what came out before the cut, and its directory
// may read whole: check reports the container's damage all the same.
TEST(ContainerCheck, ADamagedContainerIsDamage) {
  DiskImage image;
  image.add_file(0, "FIRST", std::string(700, 'f'), {0, 1});
  Bytes packed = gzip(image.bytes);
  packed.resize(packed.size() - 12);
  Workspace ws;
  ws.write_file("disk.mgt.gz", std::string(packed.begin(), packed.end()));
  RunResult run = ws.zeddisk({"check", "disk.mgt.gz"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "disk.mgt.gz: the image is damaged: gzip, the compressed data does not check\n");
  EXPECT_EQ(ws.zeddisk({"cat", "disk.mgt.gz", "FIRST"}).out, std::string(700, 'f'));
}

}  // namespace
