// One rule for a disk name on the host: every listing prints it, every
// command takes it back, and a name's length is counted in what the disk
// stores. The rule itself as a table, then the commands that use it.
#include <gtest/gtest.h>

#include <string>

#include "rules/name.h"
#include "test_support.h"

namespace {

TEST(ShownName, PrintsAndReadsBack) {
  struct Case {
    std::string bytes;  // as the disk holds them, trailing spaces removed
    std::string shown;
  } cases[] = {
      {"GAME", "GAME"},
      {"MY GAME", "MY GAME"},
      {"A/B", "A%2FB"},
      {"100%", "100%25"},
      {"\x01" "CTL", "%01CTL"},
      {"DEL\x7F", "DEL%7F"},
      {".HIDDEN", "%2EHIDDEN"},
      {"-DASH", "%2DDASH"},
      {"A.B-C", "A.B-C"},                   // only a leading . or - is escaped
      {"caf\xC3\xA9", "caf\xC3\xA9"},       // a whole UTF-8 character stays
      {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"},
      {"caf\xE9", "caf%E9"},                // a byte that is no UTF-8 character
      {"\xC3", "%C3"},                      // a character cut short
      {"\xC0\xAF", "%C0%AF"},               // an overlong '/'
      {"\xED\xA0\x80", "%ED%A0%80"},        // a surrogate
      {"", "%20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules::show_name(c.bytes), c.shown) << c.shown;
    std::string back = rules::parse_name(c.shown);
    EXPECT_EQ(back == " " ? std::string() : back, c.bytes) << c.shown;
  }
  // Typed as the plain bytes, a name means itself; a '%' without two hex
  // digits behind it is a '%'.
  EXPECT_EQ(rules::parse_name("100%"), "100%");
  EXPECT_EQ(rules::parse_name("%4"), "%4");
  EXPECT_EQ(rules::parse_name("%zz%41%2f"), "%zzA/");
}

TEST(ShownName, CountsCharacters) {
  EXPECT_EQ(rules::character_count("GAMES"), 5u);
  EXPECT_EQ(rules::character_count("caf\xC3\xA9"), 4u);
  EXPECT_EQ(rules::character_count("caf\xE9"), 4u);  // a stray byte counts as one
}

// A disk with the names a user meets: one that needs %, one with a slash,
// one in UTF-8.
DiskImage named_disk() {
  DiskImage image;
  image.add_file(0, "100%", "percent", {0});
  image.add_file(1, "A/B", "slash", {1});
  image.add_file(2, "caf\xC3\xA9", "coffee", {2});
  return image;
}

TEST(ShownName, EveryCommandTakesWhatTheListingPrints) {
  Workspace ws;
  ws.write_image(named_disk());
  RunResult run = ws.zeddisk({"ls", "disk.img"});
  EXPECT_EQ(run.out, "100%25\nA%2FB\ncaf\xC3\xA9\n");
  run = ws.zeddisk({"ls", "--json", "disk.img"});
  EXPECT_NE(run.out.find("\"name\": \"100%25\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"name\": \"caf\xC3\xA9\""), std::string::npos) << run.out;
  struct Case {
    std::string typed;
    std::string data;
  } cases[] = {
      {"100%25", "percent"}, {"100%", "percent"},     {"A%2FB", "slash"},
      {"A/B", "slash"},      {"caf\xC3\xA9", "coffee"}, {"caf%C3%A9", "coffee"},
  };
  for (const Case& c : cases) {
    run = ws.zeddisk({"cat", "disk.img", c.typed});
    EXPECT_EQ(run.exit_code, 0) << c.typed << run.err;
    EXPECT_EQ(run.out, c.data) << c.typed;
  }
  EXPECT_EQ(ws.zeddisk({"get", "disk.img", "100%25", "A*"}).exit_code, 0);
  EXPECT_EQ(ws.read_file("100%25"), "percent");
  EXPECT_EQ(ws.read_file("A%2FB"), "slash");
  EXPECT_EQ(ws.zeddisk({"rm", "disk.img", "caf%C3%A9"}).exit_code, 0);
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out, "100%25\nA%2FB\n");
}

TEST(ShownName, GetThenPutKeepsTheName) {
  Workspace ws;
  ws.write_image(named_disk());
  ASSERT_EQ(ws.zeddisk({"get", "disk.img"}).exit_code, 0);
  ws.write_image(DiskImage());
  RunResult run = ws.zeddisk({"put", "disk.img", "100%25", "A%2FB", "caf\xC3\xA9"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.image().bytes, named_disk().bytes);
}

TEST(ShownName, LengthIsCountedAsTheDiskStoresIt) {
  Workspace ws;
  ws.write_image(DiskImage());
  ws.write_file("F", "data");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"put", "--name", "caf\xC3\xA9-games", "disk.img", "F"},
       "zeddisk: caf\xC3\xA9-games: a disk name has ten bytes at most; its 10 characters take "
       "11 in UTF-8\n"},
      {{"label", "disk.img", "\xC3\xA9t\xC3\xA9-2024-1"},
       "zeddisk: \xC3\xA9t\xC3\xA9-2024-1: a label has ten bytes at most; its 10 characters "
       "take 12 in UTF-8\n"},
      {{"label", "disk.img", "ELEVEN-CHAR"},
       "zeddisk: ELEVEN-CHAR: a label has ten characters at most\n"},
  };
  for (const Case& c : cases) {
    RunResult run = ws.zeddisk(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args[0];
    EXPECT_EQ(run.err, c.err);
  }
  RunResult run = ws.zeddisk({"put", "--name", "caf\xC3\xA9-gam", "disk.img", "F"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ws.zeddisk({"ls", "disk.img"}).out, "caf\xC3\xA9-gam\n");
}

}  // namespace
