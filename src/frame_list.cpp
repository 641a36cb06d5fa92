/*
 * Reads a text file of image names into paths beside the list, keeping each name as written.
 */
#include "frame_list.h"

#include <fstream>

#include "paths.h"

namespace plumbline {

std::optional<std::vector<FrameListEntry>> read_frame_list(const std::filesystem::path& list) {
  std::ifstream in(list, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<FrameListEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    // For a line of only white space the search gives npos, and npos + 1 wraps to 0, so the whole
    // line is erased.
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) entries.push_back({list.parent_path() / path_from_utf8(line), line});
  }
  if (in.bad()) return std::nullopt;
  return entries;
}

}  // namespace plumbline
