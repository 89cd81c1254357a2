// Host file names made from Sam names: one rule on every system, so that no
// system swallows a file (a device name, a trailing dot) or merges two (bytes
// that are not UTF-8).
#include <gtest/gtest.h>

#include "host/host.h"

namespace {

TEST(HostFileName, EscapesWhatSomeSystemWouldChange) {
  struct Case {
    const char* sam_name;
    const char* host_name;
  } cases[] = {
      {"", "%20"},
      {"GAME.BIN", "GAME.BIN"},
      {"MY GAME", "MY GAME"},
      {"50%", "50%25"},
      {".HIDDEN", "%2EHIDDEN"},
      {"-DASH", "%2DDASH"},
      {"A.B.", "A.B%2E"},
      {"END..", "END.%2E"},
      {"END ", "END%20"},
      // Bytes that a name cannot hold on some system.
      {"A/B", "A%2FB"},
      {"A\\B", "A%5CB"},
      {"A:B", "A%3AB"},
      {"A*?B", "A%2A%3FB"},
      {"\"<>|", "%22%3C%3E%7C"},
      {"\x01" "CTL\x7F", "%01CTL%7F"},
      // Windows device names, in any case, with or without an extension.
      {"CON", "%43ON"},
      {"nul", "%6Eul"},
      {"Aux.bas", "%41ux.bas"},
      {"PRN.A.B", "%50RN.A.B"},
      {"COM1", "%43OM1"},
      {"lpt9.txt", "%6Cpt9.txt"},
      {"COM0", "%43OM0"},
      {"CON .X", "%43ON .X"},
      {"CONIN$", "%43ONIN$"},
      {"COM\xC2\xB9", "%43OM\xC2\xB9"},
      {"CONSOLE", "CONSOLE"},
      {"COM10", "COM10"},
      {"COMA", "COMA"},
      {"LPT", "LPT"},
      {"NULL.BAS", "NULL.BAS"},
      {"XCON", "XCON"},
      {"CON.", "%43ON%2E"},
      // UTF-8 stays; any other byte above 7Fh is escaped, each on its own.
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"A\x80", "A%80"},
      {"A\x81", "A%81"},
      {"\xC3", "%C3"},
      {"\xC3" "A", "%C3A"},
      {"\xC0\x80", "%C0%80"},
      {"\xE0\x80\x80", "%E0%80%80"},
      {"\xED\xA0\x80", "%ED%A0%80"},
      {"\xF4\x90\x80\x80", "%F4%90%80%80"},
      {"\xFF\xFE", "%FF%FE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::host_file_name(c.sam_name), c.host_name) << c.sam_name;
  }
}

TEST(HostFileName, DeviceNames) {
  for (const char* name : {"CON", "con", "PRN.BAS", "aux.", "NUL.tar.gz", "COM5", "LPT0.x",
                           "CONOUT$", "LPT\xC2\xB3"}) {
    EXPECT_TRUE(host::is_device_name(name)) << name;
  }
  for (const char* name : {"", "CO", "CONX", "COM", "COM12", "LPTA", "NUL_", ".CON",
                           "LPT\xC2\xB4"}) {
    EXPECT_FALSE(host::is_device_name(name)) << name;
  }
}

// Read mode's host file for a typed name: as typed where the host keeps
// every name; on Windows the folder as typed and the last part escaped.
TEST(TypedFileName, WhatTheHostWouldChange) {
  struct Case {
    const char* typed;
    bool accepted;
    const char* host_name;
  } cases[] = {
#ifdef _WIN32
      {"GAME", true, "GAME"},
      {"END.", true, "END%2E"},
      {"A:B", true, "A:B"},  // drive A, file B
      {"AB:C", true, "AB%3AC"},
      {"C:/disks/END.", true, "C:/disks/END%2E"},
      {"sub\\WHY?", true, "sub\\WHY%3F"},
      {"NUL", false, ""},
      {"sub/con.txt", false, ""},
      {"D:AUX", false, ""},
      {"Gr\xC3\xBC\xC3\x9F" "e", true, "Gr\xC3\xBC\xC3\x9F" "e"},
#else
      {"GAME", true, "GAME"},
      {"END.", true, "END."},
      {"NUL", true, "NUL"},
      {"A:B?", true, "A:B?"},
      {"sub/con.txt", true, "sub/con.txt"},
      {"A\x80", true, "A\x80"},
#endif
  };
  for (const Case& c : cases) {
    std::string host_name;
    EXPECT_EQ(host::typed_file_name(c.typed, &host_name), c.accepted) << c.typed;
    if (c.accepted) {
      EXPECT_EQ(host_name, c.host_name) << c.typed;
    }
  }
}

}  // namespace
