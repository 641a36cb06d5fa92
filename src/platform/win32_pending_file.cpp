#include <windows.h>

#include <cstring>
#include <random>
#include <system_error>
#include <vector>

#include "platform/pending_file.h"

namespace plumbline {
namespace {

[[noreturn]] void fail(const std::string& what, DWORD error = GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

std::wstring prefix_of(const std::filesystem::path& target, std::string_view tag) {
  return target.filename().wstring() + L"." + std::filesystem::path(std::string(tag)).wstring() + L"-";
}

std::filesystem::path fresh_name(const std::filesystem::path& target, std::string_view tag) {
  std::random_device random;
  const auto bits = (static_cast<unsigned long long>(random()) << 32) | random();
  wchar_t hex[17];
  for (int i = 0; i < 16; ++i) hex[i] = L"0123456789abcdef"[(bits >> (60 - 4 * i)) & 0xf];
  hex[16] = L'\0';
  return target.parent_path() / (prefix_of(target, tag) + hex);
}

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void remove_stale_pending_files(const std::filesystem::path& target, std::string_view tag) {
  const std::wstring prefix = prefix_of(target, tag);
  std::error_code ec;
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    // A running writer holds its file open without delete sharing, so this fails for it.
    DeleteFileW(it->path().c_str());
  }
}

PendingFile::PendingFile(std::filesystem::path target, std::string_view tag) : target_(std::move(target)), tag_(tag) {
  remove_stale_pending_files(target_, tag_);
  named_ = fresh_name(target_, tag_);
  // DELETE access lets commit rename the open file; no delete sharing keeps others from it.
  HANDLE file = CreateFileW(named_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    named_.clear();
    fail("create " + target_.string() + " (pending)", error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

PendingFile::~PendingFile() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
  if (!committed_ && !named_.empty()) DeleteFileW(named_.c_str());
}

void PendingFile::write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), bytes, chunk, &written, nullptr)) fail("write " + target_.string());
    bytes += written;
    size -= written;
  }
}

void PendingFile::commit() {
  HANDLE file = as_handle(handle_);
  if (!FlushFileBuffers(file)) fail("flush " + target_.string());
  // Renamed through the handle it is held by: no moment in which another process could take
  // the finished file for a stale one. Then flushed again, so the new name is on the disk too.
  const std::wstring name = target_.wstring();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())))
    fail("replace " + target_.string());
  committed_ = true;
  if (!FlushFileBuffers(file)) fail("flush " + target_.string());
}

}  // namespace plumbline
