// Windows only: a file written whole or not at all, as the settings and the model download
// write theirs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "platform/pending_file.h"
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
  // Sorted because the directory iterator gives names in no set order, and the tests compare by
  // position.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PendingFile, ReplacesTheTargetOnlyOnCommit) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  write_file(target, "old");
  {
    // The inner scope ends the writer before the folder is listed, so the listing also shows
    // whether its temporary file is gone.
    PendingFile file(target, "tmp");
    file.write("new", 3);
    EXPECT_EQ(read_file(target), "old");
    file.commit();
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("settings.json"));
  {
    // Ends without `commit()`: the target keeps the earlier text and the temporary file goes with
    // the object.
    PendingFile abandoned(target, "tmp");
    abandoned.write("lost", 4);
  }
  EXPECT_EQ(read_file(target), "new");
  EXPECT_THAT(names_in(dir.path()), ::testing::ElementsAre("settings.json"));
}

// Leftovers of killed writers go; the file of a writer still at work stays.
TEST(PendingFile, ClearsWhatKilledWritersLeftButNotAWriterAtWork) {
  TempDir dir;
  const fs::path target = dir.path() / "settings.json";
  write_file(dir.path() / "settings.json.tmp-0123456789abcdef", "left by a killed save");
  write_file(dir.path() / "other.json.tmp-0123456789abcdef", "another file's");
  // Alive to the end of the test and never committed, so its temporary file must outlast whatever
  // `file` clears.
  PendingFile at_work(target, "tmp");
  PendingFile file(target, "tmp");
  file.write("{}", 2);
  file.commit();
  const auto names = names_in(dir.path());
  // The other target's leftover, the committed file and the temporary file of `at_work`; in sorted
  // order `settings.json` comes before the longer names it begins.
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[0], "other.json.tmp-0123456789abcdef");
  EXPECT_EQ(names[1], "settings.json");
  EXPECT_THAT(names[2], ::testing::StartsWith("settings.json.tmp-"));
  EXPECT_NE(names[2], "settings.json.tmp-0123456789abcdef");
}

TEST(PendingFile, FailsWithTheSystemsReason) {
  TempDir dir;
  try {
    // The folder `missing` was not made, so the temporary file cannot be created and the
    // constructor throws.
    PendingFile file(dir.path() / "missing" / "settings.json", "tmp");
    FAIL() << "created";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), 3) << e.code().message();  // ERROR_PATH_NOT_FOUND
    EXPECT_FALSE(e.code().message().empty());
  }
}

}  // namespace
}  // namespace plumbline
