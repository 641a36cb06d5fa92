#pragma once
// One Xvfb with openbox for a whole suite, and the event pumping that the window tests share.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <xcb/xcb.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include "platform/x11.h"

namespace plumbline::testing {

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares these without C linkage.
inline int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
inline int signal_pidfd(int pidfd, int sig) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// PLUMBLINE_TEST_TIMEOUT_SCALE stretches every wait of the tests (2 on a slow or busy machine).
inline double timeout_scale() {
  const char* scale = std::getenv("PLUMBLINE_TEST_TIMEOUT_SCALE");
  const double value = scale ? std::atof(scale) : 0.0;
  return value > 0 ? value : 1.0;
}

inline std::string file_tail(const std::string& path, std::size_t most = 4000) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > most ? text.substr(text.size() - most) : text;
}

// A process of the fixture's own, in a session (and process group) of its own, held by a pidfd
// opened while it was an unreaped child: signals go through the pidfd, or to its group while
// it is not reaped, so they can only reach it. Once reaped, its numbers are forgotten.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { end(); }

  // Starts argv with standard output and error appended to log; keep_fd stays open across the exec.
  bool start(const std::vector<std::string>& argv, const std::string& log, int keep_fd = -1) {
    end();
    log_ = log;
    name_ = argv.at(0);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      setsid();
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
      }
      if (null >= 0) dup2(null, STDIN_FILENO);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
      execvp(args[0], args.data());
      _exit(127);
    }
    pid_ = pid;
    pidfd_ = open_pidfd(pid);
    if (pidfd_ < 0) {  // cannot hold it: end it while its number is surely ours
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid_ = -1;
      return false;
    }
    return true;
  }

  bool running() const {
    if (pidfd_ < 0) return false;
    pollfd p{pidfd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
  int pidfd() const { return pidfd_; }
  const std::string& name() const { return name_; }
  const std::string& log() const { return log_; }

  // SIGTERM to its group, SIGKILL after a grace period, then reaped and forgotten.
  void end() {
    if (pidfd_ < 0) return;
    ::kill(-pid_, SIGTERM);  // the group: not reaped yet, so the number is its own
    signal_pidfd(pidfd_, SIGTERM);
    pollfd p{pidfd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(5000 * timeout_scale())) == 0) {
      ::kill(-pid_, SIGKILL);
      signal_pidfd(pidfd_, SIGKILL);
    }
    siginfo_t info{};
    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED);
    close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::string name_, log_;
};

// Waits until ready() holds, at most `seconds` (times the scale), giving up at once when
// `alive` (if given) has ended; the failure names what was awaited, with the end of its log.
inline ::testing::AssertionResult wait_until(const std::string& what, const std::function<bool()>& ready,
                                             double seconds, const Child* alive = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * timeout_scale());
  for (;;) {
    if (ready()) return ::testing::AssertionSuccess();
    std::string why;
    if (alive && !alive->running())
      why = alive->name() + " ended";
    else if (std::chrono::steady_clock::now() >= deadline)
      why = "not within " + std::to_string(seconds * timeout_scale()) + " s";
    if (!why.empty()) {
      auto failure = ::testing::AssertionFailure() << what << ": " << why;
      if (alive) failure << "\n--- " << alive->log() << ":\n" << file_tail(alive->log());
      return failure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The window manager has announced itself: _NET_SUPPORTING_WM_CHECK on the root names a window
// that carries it too (EWMH).
inline bool window_manager_ready() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool ready = false;
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    auto check_of = [&](xcb_window_t window) -> xcb_window_t {
      xcb_window_t found = 0;
      xcb_get_property_reply_t* r =
          xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        found = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
      free(r);
      return found;
    };
    if (atom) {
      const xcb_window_t check = check_of(root);
      ready = check != 0 && check_of(check) == check;
      free(atom);
    }
  }
  xcb_disconnect(c);
  return ready;
}

// openbox reads events during its start-up that it handles only once more X events wake it: a
// window mapped just after it has announced itself may stay unmapped until something else
// happens. A 1 x 1 window of our own, mapped while a property of the root window is touched
// (an event openbox selects), shows when it handles its events; the probe is then withdrawn.
class WindowManagerProbe {
 public:
  WindowManagerProbe() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c_, window_);
    wake_ = atom("_PLUMBLINE_TEST_WAKE");
    client_list_ = atom("_NET_CLIENT_LIST");
  }
  ~WindowManagerProbe() {
    if (window_) xcb_destroy_window(c_, window_);
    xcb_disconnect(c_);
  }
  WindowManagerProbe(const WindowManagerProbe&) = delete;
  WindowManagerProbe& operator=(const WindowManagerProbe&) = delete;

  // The probe shows (openbox has framed and mapped it).
  bool mapped() {
    if (!window_) return false;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, wake_, XCB_ATOM_CARDINAL, 32, 1, &window_);
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr);
    const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    free(r);
    return viewable;
  }
  void withdraw() {
    if (!window_) return;
    xcb_destroy_window(c_, window_);
    xcb_delete_property(c_, root_, wake_);
    withdrawn_ = window_;
    window_ = 0;
  }
  // After withdraw(): openbox has let go of it (its frame is gone from the screen).
  bool released() {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, client_list_, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    bool listed = false;
    if (r && r->format == 32) {
      const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
      const int count = xcb_get_property_value_length(r) / 4;
      listed = std::find(windows, windows + count, withdrawn_) != windows + count;
    }
    free(r);
    return !listed;
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0, window_ = 0, withdrawn_ = 0;
  xcb_atom_t wake_ = XCB_ATOM_NONE, client_list_ = XCB_ATOM_NONE;
};

// The X session of a suite: Xvfb of 800 x 600 (its display number, then an answered request)
// and openbox (once it has announced itself and mapped a window of ours), the same steps as
// tests/e2e/lib.sh's start_x. Qt talks to it through xcb. The servers' logs go to a folder of the
// suite's own, printed and kept when the suite failed.
class XScreen : public ::testing::Test {
 protected:
  static inline Child xvfb, wm;
  static inline std::string runtime_dir;
  // Why the X session did not start. A failure in SetUpTestSuite would make gtest skip every
  // test of the suite, and CTest count the skips as passes: each test fails with it instead.
  static inline std::string session_error;

  static void SetUpTestSuite() {
    ::testing::TestPartResultArray failures;
    {
      const ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      start_session();
    }
    session_error.clear();
    for (int i = 0; i < failures.size(); ++i) session_error += failures.GetTestPartResult(i).message() + std::string("\n");
  }

  void SetUp() override {
    if (!session_error.empty()) FAIL() << "the X session did not start:\n" << session_error;
  }

  static void start_session() {
    // A runtime folder of the suite's own: the program claims its one running copy there; the
    // servers' logs go there too.
    char folder[] = "/tmp/plumbline-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    runtime_dir = folder;
    const std::string logs = runtime_dir;
    setenv("XDG_RUNTIME_DIR", folder, 1);
    std::string display;
    // -noreset: the server would otherwise reset whenever its last client leaves, and refuse
    // connections while it does. Xvfb gives up ("server already running") when a server started
    // for a fixed display takes the lock of the one it picked: it is started again.
    for (int attempt = 1; attempt <= 3 && display.empty(); ++attempt) {
      int fds[2];
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      ASSERT_TRUE(xvfb.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten",
                              "tcp", "-noreset"},
                             logs + "/xvfb.log", fds[1]));
      close(fds[1]);
      std::string number;
      const auto ready = [&] {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {xvfb.pidfd(), POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) return false;
        char buffer[16];
        const ssize_t n = (p[0].revents & (POLLIN | POLLHUP)) ? read(fds[0], buffer, sizeof buffer) : 0;
        if (n > 0) number.append(buffer, static_cast<std::size_t>(n));
        return number.find('\n') != std::string::npos;
      };
      const auto started = wait_until("the display number of Xvfb", ready, 10, &xvfb);
      close(fds[0]);
      if (started) {
        display = ":" + number.substr(0, number.find('\n'));
      } else if (xvfb.running() || attempt == 3) {
        FAIL() << started.message();
      } else {
        xvfb.end();
      }
    }
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(wait_until("an answer from Xvfb on " + display, x11_display_available, 10, &xvfb));
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // No desktop portal either: Qt 6.8 asks the portal for its version when the platform starts,
    // and the watcher of that call, never answered without a bus, is left to leak.
    setenv("QT_NO_XDG_DESKTOP_PORTAL", "1", 1);
    ASSERT_TRUE(wm.start({"openbox", "--sm-disable"}, logs + "/wm.log"));
    ASSERT_TRUE(wait_until("openbox managing the screen", window_manager_ready, 10, &wm));
    WindowManagerProbe probe;
    ASSERT_TRUE(wait_until("openbox mapping a window", [&] { return probe.mapped(); }, 10, &wm));
    probe.withdraw();
    ASSERT_TRUE(wait_until("openbox letting go of a window", [&] { return probe.released(); }, 10, &wm));
  }

  static void TearDownTestSuite() {
    wm.end();
    xvfb.end();
    const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite && suite->Failed()) {
      std::cerr << "X session logs kept in " << runtime_dir << "\n";
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(runtime_dir, ignored);
  }

  // Runs the events until ready() holds, at most `seconds` (times the scale), as the main loop
  // does; false when the time ran out.
  static bool pump_until(double seconds, const std::function<void()>& tick, const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * timeout_scale());
    for (;;) {
      tick();
      if (ready()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs the events for a while, as the main loop does.
  static void pump_for(double seconds, const std::function<void()>& tick) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs a shell command (xdotool) to its end while the events keep running, then until
  // `after` holds (at most 10 s) or, without one, for another 0.2 s.
  static int run_pumping(const std::string& command, const std::function<void()>& tick,
                         const std::function<bool()>& after = {}) {
    auto done = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) tick();
    if (after)
      pump_until(10, tick, after);
    else
      pump_for(0.2, tick);
    return done.get();
  }

  static QImage grab(QRect area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  }
};

}  // namespace plumbline::testing
