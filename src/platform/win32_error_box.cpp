/*
 * Shows an error in a blocking box with an OK button, after turning its UTF-8 text into the UTF-16
 * that MessageBoxW takes.
 */
#include <windows.h>

#include <string>

#include "platform/error_box.h"

namespace plumbline {
namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The explicit length leaves the terminator out of the count: "é", two bytes, gives size 1.
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

}  // namespace

void show_error_box(const std::string& text, const std::string& caption) {
  MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace plumbline
