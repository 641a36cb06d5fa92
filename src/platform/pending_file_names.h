#pragma once
// How a PendingFile names its file and finds those of killed writers, the same on every system.
// Only for platform/*_pending_file.cpp.
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace plumbline::pending_names {

// The folder the target lives in, "." for a bare file name.
inline std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// target's file name, ".", the tag and "-".
inline std::filesystem::path prefix_of(const std::filesystem::path& target, std::string_view tag) {
  std::filesystem::path prefix = target.filename();
  prefix += ".";
  prefix += std::string(tag);
  prefix += "-";
  return prefix;
}

// A new name beside target: the prefix and 16 random hex digits ("settings.json.tmp-1f2e...").
inline std::filesystem::path fresh_name(const std::filesystem::path& target, std::string_view tag) {
  std::random_device random;
  const auto bits = (static_cast<unsigned long long>(random()) << 32) | random();
  std::string hex(16, '0');
  for (int i = 0; i < 16; ++i) hex[i] = "0123456789abcdef"[(bits >> (60 - 4 * i)) & 0xf];
  std::filesystem::path name = prefix_of(target, tag);
  name += hex;
  return target.parent_path() / name;
}

// Calls visit with the path of every file beside target that fresh_name could have named.
template <typename Visit>
void for_each_named(const std::filesystem::path& target, std::string_view tag, Visit visit) {
  const auto prefix = prefix_of(target, tag).native();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_of(target), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().native();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) visit(it->path());
  }
}

}  // namespace plumbline::pending_names
