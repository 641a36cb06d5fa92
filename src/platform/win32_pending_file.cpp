#include <windows.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/pending_file.h"
#include "platform/pending_file_names.h"

namespace plumbline {
namespace {

[[noreturn]] void fail(const std::string& what, DWORD error = GetLastError()) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

void remove_stale_pending_files(const std::filesystem::path& target, std::string_view tag) {
  // A running writer holds its file open without delete sharing, so this fails for it.
  pending_names::for_each_named(target, tag, [](const std::filesystem::path& path) { DeleteFileW(path.c_str()); });
}

PendingFile::PendingFile(std::filesystem::path target, std::string_view tag) : target_(std::move(target)), tag_(tag) {
  remove_stale_pending_files(target_, tag_);
  named_ = pending_names::fresh_name(target_, tag_);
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
  const bool flushed = FlushFileBuffers(file);
  const DWORD error = GetLastError();
  // Let go at once: the DELETE access held for the rename keeps every reader of the target out.
  CloseHandle(file);
  handle_ = -1;
  if (!flushed) fail("flush " + target_.string(), error);
}

}  // namespace plumbline
