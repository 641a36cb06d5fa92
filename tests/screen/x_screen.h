#pragma once
// One Xvfb with openbox for a whole suite, and the event pumping that the window tests share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// Starts a program with its output thrown away; keep_fd is left open across the exec.
inline pid_t spawn(const std::vector<std::string>& argv, int keep_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// One Xvfb of 800 x 600 with openbox for the whole suite; Qt talks to it through xcb.
class XScreen : public ::testing::Test {
 protected:
  static inline pid_t xvfb = -1, wm = -1;
  static inline char runtime_dir[] = "/tmp/plumbline-runtime-XXXXXX";

  static void SetUpTestSuite() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // -noreset: the server would otherwise reset whenever its last client leaves, and refuse
    // connections while it does.
    xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"},
                 fds[1]);
    close(fds[1]);
    char number[32] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    ASSERT_GT(n, 0) << "Xvfb did not start";
    const std::string display = ":" + std::string(number, number + std::strcspn(number, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
    for (int i = 0; i < 100 && !x11_display_available(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(x11_display_available()) << "Xvfb on " << display << " does not answer";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // A runtime folder of the suite's own: the program claims its one running copy there.
    if (mkdtemp(runtime_dir)) setenv("XDG_RUNTIME_DIR", runtime_dir, 1);
    wm = spawn({"openbox", "--sm-disable"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  static void TearDownTestSuite() {
    for (pid_t pid : {wm, xvfb})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    std::error_code ignored;
    if (getenv("XDG_RUNTIME_DIR") == std::string_view(runtime_dir)) std::filesystem::remove_all(runtime_dir, ignored);
  }

  // Runs the events for a while, as the main loop does.
  static void pump_for(double seconds, const std::function<void()>& tick) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Runs a shell command (xdotool) to its end while the events keep running.
  static int run_pumping(const std::string& command, const std::function<void()>& tick) {
    auto done = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) tick();
    pump_for(0.2, tick);
    return done.get();
  }

  static QImage grab(QRect area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  }
};

}  // namespace plumbline::testing
