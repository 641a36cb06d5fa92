/*
 * Puts UTF-8 text and a caption, both widened to UTF-16, in an error box without an owner window,
 * and returns once the user has closed it.
 */
#include <windows.h>

#include <string>

#include "platform/win32.h"

namespace plumbline {
namespace {

std::wstring widen(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of 0, so empty text ends here.
  if (utf8.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

}  // namespace

void win32_message_box(const std::string& utf8_text, const std::string& utf8_caption) {
  constexpr UINT MB_TYPE = 16;  // MB_ICONERROR with a single OK button
  MessageBoxW(nullptr, widen(utf8_text).c_str(), widen(utf8_caption).c_str(), MB_TYPE);
}

}  // namespace plumbline
