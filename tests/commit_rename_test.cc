// The two ways a commit can go: the rename of the new image over the open
// old one succeeds (Linux, Windows 10 with POSIX semantics) and the new file
// is the one held from then on; or it fails as Windows without POSIX
// semantics fails over an open file, and Windows moves the old file aside
// and the new one in, where POSIX fails the commit and keeps the old.
// A rename step put in place of the system's makes each happen on every
// system (under wine the system's always fails).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "test_support.h"

namespace {

// What a rename with POSIX semantics does, made of steps any system takes:
// the old file, open, moves aside (its handles share deletion), the new one
// takes its name, and the old name goes.
bool rename_as_posix_does(const std::string& temporary, const std::string& path) {
  std::error_code error;
  std::filesystem::path aside = host_path(path + ".old");
  std::filesystem::rename(host_path(path), aside, error);
  if (!error) std::filesystem::rename(host_path(temporary), host_path(path), error);
  if (!error) std::filesystem::remove(aside, error);
  return !error;
}

bool rename_refused(const std::string&, const std::string&) {
  errno = EACCES;
  return false;
}

std::string read_through(host::Handle file) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(host::read_whole_file(file, &bytes));
  return std::string(bytes.begin(), bytes.end());
}

size_t files_in(const Workspace& ws) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(host_path(ws.path()))) {
    (void)entry;
    ++count;
  }
  return count;
}

struct Commit {
  host::Handle old_file;
  host::Handle held;  // as replace_file leaves it
  bool committed;
};

Commit commit_over_open_file(const Workspace& ws, host::RenameOver rename) {
  ws.write_file("disk.img", "old image");
  host::FileKind kind;
  Commit commit;
  commit.old_file =
      host::open_disk(ws.image_path().c_str(), host::Access::kReadWrite, &kind);
  EXPECT_NE(commit.old_file, host::kNoHandle);
  commit.held = commit.old_file;
  std::string bytes = "the new image";
  commit.committed = host::replace_file(ws.image_path(),
                                        std::vector<uint8_t>(bytes.begin(), bytes.end()),
                                        -1, &commit.held, nullptr, rename);
  return commit;
}

TEST(CommitRename, ARenameOverTheOpenImageHoldsTheNewFile) {
  Workspace ws;
  Commit commit = commit_over_open_file(ws, rename_as_posix_does);
  ASSERT_TRUE(commit.committed);
  EXPECT_NE(commit.held, commit.old_file);
  EXPECT_EQ(read_through(commit.held), "the new image");
  EXPECT_EQ(read_through(commit.old_file), "old image");  // still the old file
  EXPECT_EQ(ws.read_file("disk.img"), "the new image");
  host::close_file(commit.old_file);
  host::close_file(commit.held);
  EXPECT_EQ(files_in(ws), 1u);  // no temporary file, nothing set aside
}

TEST(CommitRename, ARefusedRename) {
  Workspace ws;
  Commit commit = commit_over_open_file(ws, rename_refused);
#ifdef _WIN32
  // The old file moved aside and the new one moved in: never written in
  // place, and the handle held is the new file's.
  EXPECT_TRUE(commit.committed);
  EXPECT_NE(commit.held, commit.old_file);
  EXPECT_EQ(read_through(commit.held), "the new image");
  EXPECT_EQ(read_through(commit.old_file), "old image");
  EXPECT_EQ(ws.read_file("disk.img"), "the new image");
  host::close_file(commit.held);
#else
  EXPECT_FALSE(commit.committed);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(commit.held, commit.old_file);
  EXPECT_EQ(ws.read_file("disk.img"), "old image");
#endif
  host::close_file(commit.old_file);
  EXPECT_EQ(files_in(ws), 1u);  // the old file, moved aside, goes with its last handle
}

// Where there was no file, one that another run made meanwhile is kept.
TEST(CommitRename, NoFileReplacedThatCameMeanwhile) {
  Workspace ws;
  ws.write_file("disk.img", "another run's image");
  host::Handle held = host::kNoHandle;
  std::vector<uint8_t> bytes = {'n', 'e', 'w'};
  EXPECT_FALSE(host::replace_file(ws.image_path(), bytes, -1, &held));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(held, host::kNoHandle);
  EXPECT_EQ(ws.read_file("disk.img"), "another run's image");
  EXPECT_EQ(files_in(ws), 1u);
}

}  // namespace
