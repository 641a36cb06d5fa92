#pragma once
// A .txt frame list: the names of image files, one a line, relative to the list's own folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plumbline {

struct FrameListEntry {
  std::filesystem::path path;  // the list's folder joined with the name
  std::string name;            // as the list writes it
};

// The list's entries in order. Blank lines are skipped, and white space at the end of a line
// (the carriage return of Windows line ends among it) is no part of the name. None when the
// list cannot be read.
std::optional<std::vector<FrameListEntry>> read_frame_list(const std::filesystem::path& list);

}  // namespace plumbline
