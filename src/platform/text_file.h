#pragma once
// Conventions of the system's text files.
#include <string_view>

namespace plumbline {

#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_BREAK = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_BREAK = "\n";
#endif

}  // namespace plumbline
