#include "platform/single_instance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <QStandardPaths>

namespace plumbline {

// The claim is an flock on "<name>.lock" in the user's runtime folder; the kernel drops it with
// the process. Requests come through the FIFO "<name>.show" beside it, which the running copy
// holds open for reading without blocking: a later start writes one byte into it.
//
// Every name is opened without following links and checked on the open descriptor before use:
// whatever else stands at a name (a link to some file of the user's, a file, a folder, a socket)
// is never read or written through. The running copy replaces it; a later start leaves it be.
struct SingleInstance::State {
  bool first = true;
  int folder_fd = -1;
  int lock_fd = -1;
  int fifo_fd = -1;
  std::string fifo_name;
  struct stat fifo_stat {};
  std::chrono::steady_clock::time_point next_look{};
  ~State() {
    if (fifo_fd >= 0) ::close(fifo_fd);
    if (lock_fd >= 0) ::close(lock_fd);
    if (folder_fd >= 0) ::close(folder_fd);
  }
};

namespace {

// How often the running copy looks that its FIFO still stands at its name.
constexpr auto LOOK_INTERVAL = std::chrono::seconds(1);

// XDG_RUNTIME_DIR, or Qt's stand-in for it (a folder of the user's own under the temp folder,
// made private), opened once so that every name below is looked up in the folder checked here:
// a real folder of this user's that no one else may write to. -1 when there is none.
int open_runtime_folder() {
  const std::string path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
  if (path.empty()) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes whatever stands at `name`, a link itself and not its target; a folder only when empty.
void remove_entry(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A FIFO of this user's, opened without blocking; anything else there is closed unused, with
// errno EEXIST.
int open_fifo(int folder, const std::string& name, int mode, struct stat* st) {
  const int fd = ::openat(folder, name.c_str(), mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISFIFO(st->st_mode) || st->st_uid != ::geteuid()) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// The lock file, opened (made when missing) and locked. Anything at the name but a regular file
// is replaced: no copy can hold a lock there, since every copy opens only regular files. Sets
// `held` when this process has the lock; -1 when no lock file can be had.
int open_lock(int folder, const std::string& name, bool* held) {
  *held = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int open_error = errno;
      if (fd >= 0) ::close(fd);
      // Something else in the way goes; when the name is gone or a regular file by now
      // (another start made it meanwhile), the next round opens that.
      struct stat there {};
      if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode))
        remove_entry(folder, name);
      else if (fd < 0 && open_error != ELOOP && open_error != EISDIR && open_error != ENXIO)
        return -1;  // a lock file this user may not open, no descriptors left
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) return fd;  // another copy has it
      ::close(fd);
      return -1;  // no locks here (some network file systems)
    }
    // A start that replaced the name between this one's open and its lock holds the lock on
    // the file now there; this lock, on a file no longer named, counts for nothing.
    struct stat there {};
    if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, there)) {
      *held = true;
      return fd;
    }
    ::close(fd);
  }
  return -1;
}

// The running copy's FIFO for requests, made in place of whatever else stands at the name;
// opened for reading, never blocking. -1 when it cannot be made.
int open_requests(int folder, const std::string& name, struct stat* st) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = open_fifo(folder, name, O_RDONLY, st);
    if (fd >= 0) {
      // Requests sent to a copy that was killed before it read them are not this copy's.
      char drain[64];
      while (::read(fd, drain, sizeof drain) > 0) {
      }
      return fd;
    }
    // A link, a socket, something unreadable or not a FIFO of this user's (EEXIST) is in the
    // way; any other failure (no descriptors left) says nothing of what is there.
    if (errno == ELOOP || errno == ENXIO || errno == EACCES || errno == EEXIST)
      remove_entry(folder, name);
    else if (errno != ENOENT)
      return -1;
    if (::mkfifoat(folder, name.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  }
  return -1;
}

// One byte into the running copy's FIFO. False while no copy has it open for reading, and when
// something other than a FIFO of this user's stands at the name.
bool send_request(int folder, const std::string& name) {
  struct stat st {};
  const int fd = open_fifo(folder, name, O_WRONLY, &st);
  if (fd < 0) return false;
  // A reader that goes away between open and write would end this process with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  const ssize_t n = ::write(fd, "s", 1);
  const bool sent = n == 1 || (n < 0 && errno == EAGAIN);  // a full FIFO holds requests enough
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(fd);
  return sent;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) : state_(std::make_unique<State>()) {
  const int folder = open_runtime_folder();
  if (folder < 0) return;
  state_->folder_fd = folder;
  const std::string lock_name = name + ".lock";
  state_->fifo_name = name + ".show";

  // A running copy makes its FIFO just after it takes the lock; a later start that comes in
  // between (or finds something else at the FIFO's name, which the running copy soon replaces)
  // waits for it, and takes the claim itself when that copy ends meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    bool held = false;
    const int fd = open_lock(folder, lock_name, &held);
    if (fd < 0) return;  // no lock to be had here: run unguarded
    if (held) {
      state_->lock_fd = fd;
      state_->fifo_fd = open_requests(folder, state_->fifo_name, &state_->fifo_stat);
      state_->next_look = std::chrono::steady_clock::now() + LOOK_INTERVAL;
      return;
    }
    ::close(fd);
    if (send_request(folder, state_->fifo_name) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Another copy runs; when it could not be reached in time it is still not this one's place
  // to open the webcam beside it.
  state_->first = false;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const { return state_->first; }

bool SingleInstance::show_requested() {
  State& s = *state_;
  if (s.lock_fd < 0) return false;
  // Something put in the FIFO's place would leave later starts unheard: once in a while, look
  // that the name still leads to it, and make it afresh when not.
  if (const auto now = std::chrono::steady_clock::now(); now >= s.next_look) {
    s.next_look = now + LOOK_INTERVAL;
    struct stat there {};
    if (s.fifo_fd < 0 || ::fstatat(s.folder_fd, s.fifo_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(there, s.fifo_stat)) {
      if (s.fifo_fd >= 0) ::close(s.fifo_fd);
      s.fifo_fd = open_requests(s.folder_fd, s.fifo_name, &s.fifo_stat);
    }
  }
  if (s.fifo_fd < 0) return false;
  char bytes[64];
  bool requested = false;
  while (::read(s.fifo_fd, bytes, sizeof bytes) > 0) requested = true;
  return requested;
}

}  // namespace plumbline
