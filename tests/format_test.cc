// Formatting: the order and values of format_disk's requests and the table
// in force at each, its failures, the run's shutdown at every later exit,
// the emulated format row over an image file, and /f on the real binary.
#include "cli/command_line.h"
#include "filing/format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "pc/bios.h"
#include "pc/drive.h"
#include "test_support.h"

namespace {

// A table unlike the BIOS default, so that every copied byte shows.
const uint8_t kOldTable[pc::kDiskParamsBytes] = {
    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
const std::vector<uint8_t> kFormatTable = {
    0xA1, 0xA2, 0xA3,  // specify bytes, motor-off delay: copied
    0x02,              // size code: 512 bytes
    0x0A,              // 10 sectors per track
    0x1B,              // gap length for read and write
    0xA7,              // data length: copied
    0x6C,              // gap length for format
    0x00,              // fill byte
    0xAA, 0xAB,        // head settle, motor start: copied
};

constexpr int kFormatRequests = 160;

std::string progress_lines(int track_sides) {
  std::string out;
  for (int i = 0; i < track_sides; ++i) {
    out += "Successfully formatted track \033[32m" + std::to_string(i / 2) +
           "\033[37m head \033[32m" + std::to_string(i % 2) + "\033[37m\r";
  }
  return out;
}

struct Outcome {
  std::string out;
  int exit_code;  // -1 when format_disk returned
};

Outcome format_in_process(FakeBios& bios) {
  Outcome outcome;
  outcome.out = capture_stdout([&bios] { format_disk(bios.run); }, &outcome.exit_code);
  return outcome;
}

// What the bios saw at one request: the table in force and the buffer.
struct Seen {
  const uint8_t* vector;
  std::vector<uint8_t> table;
  std::vector<uint8_t> fields;  // the 40-byte list of a format request
  uint8_t media_state[2];
};

void record_what_is_seen(FakeBios& bios, std::vector<Seen>& seen) {
  const pc::Machine& machine = bios.machine;
  bios.on_request = [&seen, &machine](const pc::Registers& regs) {
    const uint8_t* vector = machine.get_disk_params_vector();
    Seen now{vector, std::vector<uint8_t>(vector, vector + pc::kDiskParamsBytes),
             {}, {machine.data_area_byte(0x90), machine.data_area_byte(0x91)}};
    if (regs.ah == 5) now.fields.assign(regs.buffer, regs.buffer + 40);
    seen.push_back(now);
  };
}

TEST(FormatDisk, CompleteFormat) {
  FakeBios bios;
  bios.machine.set_disk_params_vector(kOldTable);
  bios.machine.store_data_area_word(0x90, 0xFFFF);
  std::vector<Seen> seen;
  record_what_is_seen(bios, seen);
  Outcome outcome = format_in_process(bios);

  EXPECT_EQ(outcome.out, progress_lines(kFormatRequests));
  EXPECT_EQ(outcome.exit_code, -1);
  ASSERT_EQ(bios.requests.size(), 2u + kFormatRequests + 1);

  const pc::Registers& media = bios.requests[0].regs;
  EXPECT_EQ(media.ah, 0x18);
  EXPECT_EQ(media.ch, 0x50);  // last track value 80
  EXPECT_EQ(media.cl, 0x0A);  // 10 sectors
  EXPECT_EQ(media.al | media.dh | media.dl, 0);
  const pc::Registers& type = bios.requests[1].regs;
  EXPECT_EQ(type.ah, 0x17);
  EXPECT_EQ(type.al, 0x04);  // 720 KB diskette in a 720 KB drive
  EXPECT_EQ(type.ch | type.cl | type.dh | type.dl, 0);
  uint8_t* list = bios.requests[2].regs.buffer;
  EXPECT_EQ(media.buffer, list);
  EXPECT_EQ(type.buffer, list);

  for (int n = 0; n < kFormatRequests; ++n) {
    int track = n / 2, head = n % 2;
    const pc::Registers& regs = bios.requests[2 + n].regs;
    EXPECT_EQ(regs.ah, 5) << n;
    EXPECT_EQ(regs.al, 10) << n;
    EXPECT_EQ(regs.ch, track) << n;
    EXPECT_EQ(regs.cl, 0) << n;
    EXPECT_EQ(regs.dh, head) << n;
    EXPECT_EQ(regs.dl, 0) << n;
    EXPECT_EQ(regs.buffer, list) << n;
    std::vector<uint8_t> fields;
    for (int s = 1; s <= 10; ++s) {
      fields.insert(fields.end(), {static_cast<uint8_t>(track),
                                   static_cast<uint8_t>(head),
                                   static_cast<uint8_t>(s), 2});
    }
    EXPECT_EQ(seen[2 + n].fields, fields) << n;
  }
  // From the media-type request to the last format, the private table is
  // in force and the media state is set; the reset comes after the vector
  // is back.
  for (size_t n = 0; n < 2 + kFormatRequests; ++n) {
    EXPECT_NE(seen[n].vector, kOldTable) << n;
    EXPECT_EQ(seen[n].table, kFormatTable) << n;
    EXPECT_EQ(seen[n].media_state[0], 0x54) << n;
    EXPECT_EQ(seen[n].media_state[1], 0x00) << n;
  }
  const pc::Registers& reset = bios.requests.back().regs;
  EXPECT_EQ(reset.ah | reset.al | reset.ch | reset.cl | reset.dh | reset.dl, 0);
  EXPECT_EQ(reset.buffer, nullptr);
  EXPECT_EQ(seen.back().vector, kOldTable);
  EXPECT_EQ(bios.machine.get_disk_params_vector(), kOldTable);
}

TEST(FormatDisk, CopiesTheDefaultTable) {
  FakeBios bios;
  std::vector<Seen> seen;
  record_what_is_seen(bios, seen);
  format_in_process(bios);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].table, std::vector<uint8_t>({0xDF, 0x02, 0x25, 0x02, 0x0A, 0x1B,
                                                 0xFF, 0x6C, 0x00, 0x0F, 0x08}));
  EXPECT_EQ(bios.machine.get_disk_params_vector(), pc::kDefaultDiskParams);
}

// The first requests set the media and disk types; what each refusal does.
TEST(FormatDisk, RefusalsOfTheFirstRequests) {
  struct Case {
    const char* what;
    std::map<int, int> statuses;
    std::string out;
    int exit_code;
    size_t requests;
  } cases[] = {
      {"a refused media type stops before the disk type", {{0, 0x0C}},
       "Status error 12 on ram controller (biosdisk 0x18)\n", 1, 1},
      {"a refused disk type formats all the same", {{1, 0x01}},
       "Status error 1 on drive calibration (biosdisk 0x17)\n" + progress_lines(kFormatRequests),
       -1, 2u + kFormatRequests + 1},
      {"write protected stops at the first format request", {{2, 0x03}},
       "Disk is write protected!\n", 1, 3},
  };
  for (const Case& c : cases) {
    FakeBios bios;
    bios.status_for_request = c.statuses;
    Outcome outcome = format_in_process(bios);
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.what;
    ASSERT_EQ(bios.requests.size(), c.requests) << c.what;
    if (c.exit_code == -1) {
      EXPECT_EQ(bios.requests[2].regs.ch, 0);  // track 0, side 0 comes next
      EXPECT_EQ(bios.requests[2].regs.dh, 0);
    }
  }
}

// A format request that keeps failing: the messages name the track code
// and sector 0, and no sector-by-sector probe follows.
TEST(FormatDisk, FailedFormatRequest) {
  struct Case {
    int track, head, status, attempts;
    std::string messages;
  } cases[] = {
      {2, 1, 0x40, 4, repeat("Seek failed at 130, 0, retrying\n", 4)},
      {79, 1, 0x0C, 4, repeat("Unsupported track at 207, 0, retrying\n", 4)},
      {0, 0, 0xCC, 4, repeat("Write failed at 0, 0, retrying\n", 4)},
      {40, 1, 0x80, 1, "Is there a disk in drive 0?\n"},
  };
  for (const Case& c : cases) {
    FakeBios bios;
    int first = 2 + c.track * 2 + c.head;
    for (int k = 0; k < c.attempts; ++k) bios.status_for_request[first + k] = c.status;
    Outcome outcome = format_in_process(bios);
    EXPECT_EQ(outcome.out, progress_lines(first - 2) + c.messages + "Fatal\n")
        << c.track << " " << c.head;
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(static_cast<int>(bios.requests.size()), first + c.attempts)
        << c.track << " " << c.head;
  }
}

TEST(FormatDisk, RetriedFormatRequestGoesOn) {
  FakeBios bios;
  bios.status_for_request = {{3, 0x40}, {4, 0x40}, {5, 0x40}};
  Outcome outcome = format_in_process(bios);
  EXPECT_EQ(outcome.out, progress_lines(1) +
                             repeat("Seek failed at 128, 0, retrying\n", 3) +
                             progress_lines(kFormatRequests).substr(progress_lines(1).size()));
  EXPECT_EQ(outcome.exit_code, -1);
  EXPECT_EQ(bios.requests.size(), 2u + kFormatRequests + 3 + 1);
}

#ifndef _WIN32  // fork and pipes
// The shutdown is watched at a real exit: a child process formats with a
// scripted bios and ends through the run's shutdown and std::exit, as the
// program does, and reports every request it sees down a pipe.
struct ExitTrace {
  std::vector<int> functions;
  std::vector<bool> old_table_in_force;
  int exit_code;
};

ExitTrace format_to_exit(const std::map<int, int>& statuses) {
  int trace[2];
  if (pipe(trace) != 0) throw std::runtime_error("pipe failed");
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    close(trace[0]);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    // Never destroyed: the shutdown reaches it after static destructors.
    FakeBios* bios = new FakeBios;
    bios->machine.set_disk_params_vector(kOldTable);
    bios->status_for_request = statuses;
    int fd = trace[1];
    bios->on_request = [fd, bios](const pc::Registers& regs) {
      uint8_t record[2] = {regs.ah, bios->machine.get_disk_params_vector() == kOldTable};
      if (write(fd, record, 2) != 2) _exit(99);
    };
    try {
      format_disk(bios->run);
    } catch (const ProgramEnd& end) {
      std::exit(cli::finish_run(bios->run, end.exit_code));
    }
    std::exit(cli::finish_run(bios->run, 0));
  }
  close(trace[1]);
  ExitTrace result;
  uint8_t record[2];
  while (read(trace[0], record, 2) == 2) {
    result.functions.push_back(record[0]);
    result.old_table_in_force.push_back(record[1] != 0);
  }
  close(trace[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST(FormatExit, CompleteFormatResetsTwiceWithTheOldTable) {
  ExitTrace trace = format_to_exit({});
  EXPECT_EQ(trace.exit_code, 0);
  ASSERT_EQ(trace.functions.size(), 2u + kFormatRequests + 2);
  EXPECT_EQ(trace.functions[0], 0x18);
  EXPECT_EQ(trace.functions[1], 0x17);
  for (int n = 0; n < kFormatRequests; ++n) {
    EXPECT_EQ(trace.functions[2 + n], 5);
    EXPECT_FALSE(trace.old_table_in_force[2 + n]);
  }
  for (size_t n = trace.functions.size() - 2; n < trace.functions.size(); ++n) {
    EXPECT_EQ(trace.functions[n], 0x00);
    EXPECT_TRUE(trace.old_table_in_force[n]);
  }
}

TEST(FormatExit, EveryFailedFormatRestoresTheTableAndResets) {
  struct Case {
    const char* what;
    std::map<int, int> statuses;
    std::vector<int> functions;
  } cases[] = {
      {"media type refused", {{0, 0x0C}}, {0x18, 0x00}},
      {"write protected", {{2, 0x03}}, {0x18, 0x17, 0x05, 0x00}},
      {"no disk", {{3, 0x80}}, {0x18, 0x17, 0x05, 0x05, 0x00}},
  };
  for (const Case& c : cases) {
    ExitTrace trace = format_to_exit(c.statuses);
    EXPECT_EQ(trace.exit_code, 1) << c.what;
    EXPECT_EQ(trace.functions, c.functions) << c.what;
    ASSERT_FALSE(trace.old_table_in_force.empty()) << c.what;
    EXPECT_TRUE(trace.old_table_in_force.back()) << c.what;
  }
}
#endif

// The table vector 1Eh points at for format_request.
const uint8_t* table_in_force = pc::kDefaultDiskParams;

// The emulated format row, straight on an image file.
int format_request(pc::Drive& drive, int track, int head, uint8_t* fields) {
  pc::Registers regs;
  regs.disk_params = table_in_force;
  regs.ah = 5;
  regs.al = 10;
  regs.ch = static_cast<uint8_t>(track);
  regs.dh = static_cast<uint8_t>(head);
  regs.buffer = fields;
  drive.disk_service(regs);
  return regs.ah;
}

struct AddressFields {
  uint8_t bytes[40];
  AddressFields(int track, int head) {
    for (int i = 0; i < 10; ++i) {
      uint8_t field[4] = {static_cast<uint8_t>(track), static_cast<uint8_t>(head),
                          static_cast<uint8_t>(i + 1), 2};
      std::memcpy(bytes + 4 * i, field, 4);
    }
  }
};

class FormatTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    table_[3] = 0x02;  // 512-byte sectors
    table_[4] = 0x0A;  // 10 of them
    table_[8] = 0xE5;  // a fill byte that shows
    table_in_force = table_;
    for (size_t i = 0; i < data_.bytes.size(); ++i) {
      data_.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ws_.write_image(data_);
  }
  void TearDown() override { table_in_force = pc::kDefaultDiskParams; }

  uint8_t table_[pc::kDiskParamsBytes] = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                          0xFF, 0x6C, 0xF6, 0x0F, 0x08};
  Workspace ws_;
  DiskImage data_;
};

// Formats track sides 0..count-1 in the order of a format, each with its
// sectors in the given order; true when every request succeeded.
bool format_track_sides(pc::Drive& drive, int count, bool reversed = false) {
  for (int side = 0; side < count; ++side) {
    AddressFields fields(side / 2, side % 2);
    if (reversed) {
      for (int i = 0; i < 5; ++i) std::swap(fields.bytes[4 * i + 2], fields.bytes[4 * (9 - i) + 2]);
    }
    if (format_request(drive, side / 2, side % 2, fields.bytes) != 0x00) return false;
  }
  return true;
}

// An image file is formatted all or nothing: its tracks are laid down in
// memory and replace the file at the commit once all 160 are done.
TEST_F(FormatTrack, ImageChangesOnlyOnceEveryTrackSideIsFormatted) {
  pc::Drive drive(drive_name(ws_.image_path()));
  ASSERT_TRUE(format_track_sides(drive, 159, true));
  EXPECT_TRUE(drive.commit());
  EXPECT_EQ(ws_.image().bytes, data_.bytes);
  ASSERT_TRUE(format_track_sides(drive, 160));
  EXPECT_TRUE(drive.commit());
  EXPECT_EQ(ws_.read_file("disk.img"), std::string(kImageBytes, '\xE5'));
}

TEST_F(FormatTrack, BytesPastTheDiskAreKept) {
  ws_.write_file("long.img", std::string(kImageBytes, 'x') + "tail");
  pc::Drive drive(drive_name(ws_.path("long.img")));
  ASSERT_TRUE(format_track_sides(drive, 160));
  EXPECT_TRUE(drive.commit());
  EXPECT_EQ(ws_.read_file("long.img"), std::string(kImageBytes, '\xE5') + "tail");
}

TEST_F(FormatTrack, LayoutsAnImageCannotHold) {
  struct Case {
    const char* what;
    int table_byte, table_value;  // -1: the table as set up
    int field_byte, field_value;  // -1: the fields as built
    int track, head;
  } cases[] = {
      {"18 sectors in the table", 4, 0x12, -1, 0, 3, 0},
      {"1024-byte sectors in the table", 3, 0x03, -1, 0, 3, 0},
      {"field names another track", -1, 0, 4 * 6 + 0, 4, 3, 0},
      {"field names another head", -1, 0, 4 * 2 + 1, 1, 3, 0},
      {"field names size code 3", -1, 0, 4 * 9 + 3, 3, 3, 0},
      {"sector 11", -1, 0, 4 * 9 + 2, 11, 3, 0},
      {"sector 0", -1, 0, 4 * 0 + 2, 0, 3, 0},
      {"sector 5 twice", -1, 0, 4 * 3 + 2, 5, 3, 0},
      {"track 80", -1, 0, -1, 0, 80, 0},
      {"head 2", -1, 0, -1, 0, 3, 2},
  };
  pc::Drive drive(drive_name(ws_.image_path()));
  for (const Case& c : cases) {
    if (c.table_byte >= 0) table_[c.table_byte] = static_cast<uint8_t>(c.table_value);
    AddressFields fields(c.track, c.head);
    if (c.field_byte >= 0) fields.bytes[c.field_byte] = static_cast<uint8_t>(c.field_value);
    EXPECT_EQ(format_request(drive, c.track, c.head, fields.bytes), 0x0C) << c.what;
    table_[3] = 0x02;
    table_[4] = 0x0A;
  }
  EXPECT_EQ(ws_.image().bytes, data_.bytes);
}

TEST_F(FormatTrack, DefaultTableInForceFailsAndWritesNothing) {
  table_in_force = pc::kDefaultDiskParams;
  pc::Drive drive(drive_name(ws_.image_path()));
  AddressFields fields(0, 0);
  EXPECT_EQ(format_request(drive, 0, 0, fields.bytes), 0x0C);
  EXPECT_EQ(ws_.image().bytes, data_.bytes);

  pc::Drive blank(drive_name(ws_.path("new.img")));
  EXPECT_EQ(format_request(blank, 0, 0, fields.bytes), 0x0C);
  EXPECT_FALSE(ws_.exists("new.img"));
}

TEST_F(FormatTrack, BlankDiskIsCreatedWhenItsFormatIsComplete) {
  pc::Drive drive(drive_name(ws_.path("new.img")));
  ASSERT_TRUE(format_track_sides(drive, 159));
  EXPECT_TRUE(drive.commit());
  EXPECT_FALSE(ws_.exists("new.img"));
  ASSERT_TRUE(format_track_sides(drive, 160));
  EXPECT_TRUE(drive.commit());
  EXPECT_EQ(ws_.read_file("new.img"), std::string(kImageBytes, '\xE5'));

  pc::Drive nowhere(drive_name(ws_.path("missing/new.img")));
  AddressFields first(0, 0);
  EXPECT_EQ(format_request(nowhere, 0, 0, first.bytes), 0x80);
}

// /f on the real binary.
TEST(FormatCommand, MissingImageBecomesAFormattedDisk) {
  Workspace ws;
  RunResult run = ws.run({"/f"});
  EXPECT_EQ(run.out, progress_lines(kFormatRequests));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("disk.img"), std::string(kImageBytes, '\0'));
}

TEST(FormatCommand, DataIsFormattedAway) {
  Workspace ws;
  DiskImage image;
  for (size_t i = 0; i < image.bytes.size(); ++i) {
    image.bytes[i] = static_cast<uint8_t>(i % 251 + 1);
  }
  image.add_file(0, "GAME", std::string(3000, 'g'), {0, 1, 2, 3, 4, 5});
  ws.write_image(image);
  RunResult run = ws.run({"/f"});
  EXPECT_EQ(run.out, progress_lines(kFormatRequests));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("disk.img"), std::string(kImageBytes, '\0'));
}

TEST(FormatCommand, ArgumentsAfterItAreNeverLookedAt) {
  Workspace ws;
  DiskImage image;
  image.sector(0, 1)[0] = 0x77;
  ws.write_image(image);
  RunResult before = ws.run({"/x", "/o", "0", "1"});
  ASSERT_EQ(before.exit_code, 0);
  RunResult run = ws.run({"/x", "/o", "0", "1", "/f", "/q", "/w", "missing", "/n"});
  EXPECT_EQ(run.out, before.out + progress_lines(kFormatRequests));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ws.read_file("disk.img"), std::string(kImageBytes, '\0'));
}

// Root may write any file, so the binary runs as an unprivileged user on an
// image that user cannot write.
TEST(FormatCommand, WriteProtectedImageIsLeftAlone) {
  Workspace ws;
  DiskImage image;
  image.add_file(0, "KEEP", "kept", {0});
  ws.write_image(image);
  ASSERT_EQ(chmod(ws.image_path().c_str(), 0444), 0);
  RunResult run = ws.run({"/f"}, {}, RunAs::kNobodyWhenRoot);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "Disk is write protected!\n");
  EXPECT_EQ(ws.image().bytes, image.bytes);
}

// A disk made by /f holds what the filing operations put on it.
TEST(FormatCommand, FormattedDiskTakesFilesAndGivesThemBack) {
  Workspace ws;
  ASSERT_EQ(ws.run({"/f"}).exit_code, 0);
  std::map<std::string, std::string> files = {
      {"alpha.bin", std::string(1, '\x01')},
      {"beta.txt", std::string(501, 'b')},  // fills the first sector exactly
      {"gamma", std::string(502, 'c')},
      {"delta.dat", std::string()},
  };
  std::string big;
  for (int i = 0; i < 120000; ++i) big += static_cast<char>(i * 31 % 256);
  files["epsilon"] = big;
  std::vector<std::string> args = {"/n", "SAMPLE", "/w"};
  for (const auto& [name, data] : files) {
    ws.write_file(name, data);
    args.push_back(name);
  }
  args.push_back("/d");
  RunResult written = ws.run(args);
  EXPECT_EQ(written.exit_code, 0);
  for (const auto& [name, data] : files) {
    EXPECT_NE(written.out.find(name), std::string::npos) << name;
    std::filesystem::remove(ws.path(name));
  }

  std::vector<std::string> names;
  for (const auto& [name, data] : files) names.push_back(name);
  RunResult read_back = ws.run(names);
  EXPECT_EQ(read_back.exit_code, 0);
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(ws.exists(name)) << name << "\n" << read_back.out;
    EXPECT_EQ(ws.read_file(name), data) << name;
  }
}

}  // namespace
