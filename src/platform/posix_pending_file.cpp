#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/pending_file.h"
#include "platform/pending_file_names.h"

namespace plumbline {
namespace {

// Throws with errno as it was on entry; the message is built after it has been read.
[[noreturn]] void fail(const std::string& what_prefix, const std::filesystem::path& path) {
  const int error = errno;
  throw std::system_error(error, std::generic_category(), what_prefix + " " + path.string());
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open", folder);
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("fsync", folder);
  }
  ::close(fd);
}

}  // namespace

void remove_stale_pending_files(const std::filesystem::path& target, std::string_view tag) {
  pending_names::for_each_named(target, tag, [](const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A writer holds its file locked from before it has a name until it is renamed away (where
    // files are created with their name, from just after creation: a sweep in that instant
    // makes that one save fail, never lose the old file).
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  });
}

PendingFile::PendingFile(std::filesystem::path target, std::string_view tag) : target_(std::move(target)), tag_(tag) {
  remove_stale_pending_files(target_, tag_);
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(pending_names::folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  if (fd < 0) {
    // Not every file system offers unnamed files; a named one does the same job.
    named_ = pending_names::fresh_name(target_, tag_);
    fd = ::open(named_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) fail("create", named_);
  }
  if (::flock(fd, LOCK_EX) != 0) {
    const int error = errno;
    ::close(fd);
    if (!named_.empty()) ::unlink(named_.c_str());
    errno = error;
    fail("lock", target_);
  }
  handle_ = fd;
}

PendingFile::~PendingFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!committed_ && !named_.empty()) ::unlink(named_.c_str());
}

void PendingFile::write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", target_);
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void PendingFile::commit() {
  const int fd = static_cast<int>(handle_);
  if (::fsync(fd) != 0) fail("fsync", target_);
  if (named_.empty()) {
    // Give the unnamed file a name of its own, still locked, and move that into place.
    const auto name = pending_names::fresh_name(target_, tag_);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) fail("link", name);
    named_ = name;
  }
  if (::rename(named_.c_str(), target_.c_str()) != 0) fail("rename", named_);
  committed_ = true;
  sync_folder(target_.parent_path());
}

}  // namespace plumbline
