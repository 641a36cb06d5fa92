// A file written whole or not at all, as the settings and the model download write theirs: the
// same cases on every system.
#include "platform/pending_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.h"

namespace plumbline {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An existing file held the way a writer at work holds its pending file: locked (POSIX), or open
// without delete sharing (Windows).
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    held_ = handle_ != INVALID_HANDLE_VALUE;
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#endif
  }
  ~HeldFile() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return held_; }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

TEST(PendingFile, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  write_file(target, "old");
  {
    PendingFile file(target, "tmp");
    file.write("new", 3);
    EXPECT_EQ(read_file(target), "old");
    file.commit();
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("settings.json"));
  {
    PendingFile abandoned(target, "tmp");
    abandoned.write("lost", 4);
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("settings.json"));
}

// Once committed, the target can be read at once, while the object still lives.
TEST(PendingFile, CommitCreatesAMissingTargetThatReadsAtOnce) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  PendingFile file(target, "tmp");
  file.write("{}", 2);
  file.commit();
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("settings.json"));
}

// What killed writers left goes; the file of a writer still at work stays, and so does everything
// that is not a pending file of the same target and tag.
TEST(PendingFile, ClearsWhatKilledWritersLeftButNotAWriterAtWork) {
  const struct {
    const char* name;
    bool held;
    bool stays;
    const char* what;
  } cases[] = {
      {"settings.json.tmp-0123456789abcdef", false, false, "left by a killed writer"},
      {"settings.json.tmp-x", false, false, "any name after the prefix"},
      {"settings.json.tmp-fedcba9876543210", true, true, "held by a writer at work"},
      {"settings.json", false, true, "the target itself"},
      {"settings.json.tmp-", false, true, "the prefix alone"},
      {"settings.json.part-0123456789abcdef", false, true, "another tag's"},
      {"other.json.tmp-0123456789abcdef", false, true, "another target's"},
      {"settings.json.tmp", false, true, "no dash"},
  };
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  std::vector<std::unique_ptr<HeldFile>> held;
  std::vector<std::string> staying;
  for (const auto& c : cases) {
    write_file(dir.path() / c.name, c.what);
    if (c.held) {
      held.push_back(std::make_unique<HeldFile>(dir.path() / c.name));
      ASSERT_TRUE(held.back()->held()) << c.what;
    }
    if (c.stays) staying.push_back(c.name);
  }
  fs::create_directory(dir.path() / "settings.json.tmp-folder");
  staying.push_back("settings.json.tmp-folder");  // a folder is no writer's file
  std::sort(staying.begin(), staying.end());

  remove_stale_pending_files(target, "tmp");
  EXPECT_EQ(names_in(dir.path()), staying);
  // A new pending file sweeps the same way before it starts, and its commit leaves nothing else.
  write_file(dir.path() / "settings.json.tmp-0123456789abcdef", "left by a killed writer");
  PendingFile file(target, "tmp");
  file.write("{}", 2);
  file.commit();
  EXPECT_EQ(names_in(dir.path()), staying);
  EXPECT_EQ(read_file(target), "{}");
  held.clear();
  remove_stale_pending_files(target, "tmp");
  EXPECT_THAT(names_in(dir.path()), ::testing::Not(::testing::Contains("settings.json.tmp-fedcba9876543210")))
      << "once its writer lets go";
}

// Another writer's sweep, before its own file, leaves the file of one at work alone.
TEST(PendingFile, AWriterAtWorkOutlivesAnothersSweep) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  PendingFile at_work(target, "tmp");
  at_work.write("first", 5);
  {
    PendingFile other(target, "tmp");
    other.write("second", 6);
    other.commit();
  }
  EXPECT_EQ(read_file(target), "second");
  at_work.commit();
  EXPECT_EQ(read_file(target), "first");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("settings.json"));
}

TEST(PendingFile, FailsWithTheSystemsReason) {
#ifdef _WIN32
  const int missing_folder = ERROR_PATH_NOT_FOUND;
#else
  const int missing_folder = ENOENT;
#endif
  TempDir dir;
  try {
    PendingFile file(dir.path() / "missing" / "settings.json", "tmp");
    FAIL() << "created";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), missing_folder) << e.code().message();
    EXPECT_FALSE(e.code().message().empty());
  }
}

}  // namespace
}  // namespace plumbline
