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
struct SingleInstance::State {
  bool first = true;
  int lock_fd = -1;
  int fifo_fd = -1;
  ~State() {
    if (fifo_fd >= 0) ::close(fifo_fd);
    if (lock_fd >= 0) ::close(lock_fd);
  }
};

namespace {

// XDG_RUNTIME_DIR, or Qt's stand-in for it (a folder of the user's own under the temp folder,
// made private); empty when neither can be had.
std::string runtime_folder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(); }

// The FIFO for requests, made when missing; opened for reading, never blocking.
int open_requests(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode)) ::unlink(path.c_str());
  if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // Requests sent to a copy that was killed before it read them are not this copy's.
  char drain[64];
  while (::read(fd, drain, sizeof drain) > 0) {
  }
  return fd;
}

// One byte into the running copy's FIFO. False while no copy has it open for reading.
bool send_request(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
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
  const std::string folder = runtime_folder();
  if (folder.empty()) return;
  const std::string lock_path = folder + "/" + name + ".lock";
  const std::string fifo_path = folder + "/" + name + ".show";
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;

  // A running copy makes its FIFO just after it takes the lock; a later start that comes in
  // between waits for it, and takes the claim itself when that copy ends meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      state_->lock_fd = fd;
      state_->fifo_fd = open_requests(fifo_path);
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return;  // no locks here (some network file systems): run unguarded
    }
    if (send_request(fifo_path) || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Another copy runs; when it could not be reached in time it is still not this one's place
  // to open the webcam beside it.
  ::close(fd);
  state_->first = false;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const { return state_->first; }

bool SingleInstance::show_requested() {
  if (state_->fifo_fd < 0) return false;
  char bytes[64];
  bool requested = false;
  while (::read(state_->fifo_fd, bytes, sizeof bytes) > 0) requested = true;
  return requested;
}

}  // namespace plumbline
