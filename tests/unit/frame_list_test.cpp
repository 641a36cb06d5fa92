// The .txt frame lists that the camera's file source and plumbline-pose read.
#include "frame_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace plumbline {
namespace {

using testing::TempDir;
using testing::write_file;

// Each case feeds one text through a real file and compares the names in order. Only white space
// at the end of a line is dropped, so "  indented.png" keeps its two leading spaces, and a
// repeated name stays repeated.
TEST(FrameList, NamesOneALineWithoutBlankLinesOrTrailingWhiteSpace) {
  const struct {
    const char* text;
    std::vector<std::string> names;
    const char* what;
  } cases[] = {
      {"a.png\nb.png\n", {"a.png", "b.png"}, "line feeds"},
      {"a.png\r\nb.png\r\n", {"a.png", "b.png"}, "Windows line ends"},
      {"a.png\nb.png", {"a.png", "b.png"}, "no line break after the last"},
      {"a.png \t\nb.png  \r\n", {"a.png", "b.png"}, "spaces and tabs at the ends"},
      {"\n\na.png\n \r\n\t\nb.png\n\n", {"a.png", "b.png"}, "blank lines and lines of white space"},
      {"my frame 1.png\n  indented.png\n", {"my frame 1.png", "  indented.png"}, "white space within and before"},
      {"sub/a.png\na.png\na.png\n", {"sub/a.png", "a.png", "a.png"}, "folders and repeats"},
      {"", {}, "empty"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "frames.txt", c.text);
    const auto list = read_frame_list(dir.path() / "frames.txt");
    // The empty text has to pass here too: it gives a list with no entries, not none. Stopping at
    // a failure also keeps the loop below from dereferencing nothing.
    ASSERT_TRUE(list) << c.what;
    std::vector<std::string> names;
    for (const auto& entry : *list) {
      names.push_back(entry.name);
      EXPECT_EQ(entry.path, dir.path() / entry.name) << c.what << ": relative to the list's folder";
    }
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(FrameList, NoneWhenTheListCannotBeRead) {
  TempDir dir;
  // The folder exists and only the file is absent, so the result depends on the list alone.
  EXPECT_FALSE(read_frame_list(dir.path() / "missing.txt"));
}

}  // namespace
}  // namespace plumbline
