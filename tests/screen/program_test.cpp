// The whole program on a real X server (Xvfb with openbox).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "camera.h"
#include "main.h"
#include "test_support.h"
#include "x_screen.h"

namespace plumbline {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::XScreen;

// The whole program on the screen, with one of its operations made to fail.
class ProgramOnScreen : public XScreen {
 protected:
  TempDir dir;
  ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};

  static bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }
  // The error box: a dialog titled Plumbline (the dashboard is an ordinary window).
  static std::string error_box() {
    std::array<char, 64> line{};
    std::unique_ptr<FILE, int (*)(FILE*)> out(
        popen("for id in $(xdotool search --onlyvisible --name '^Plumbline$' 2>/dev/null); do "
              "xprop -id $id _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && echo $id; done",
              "r"),
        pclose);
    if (!out || !fgets(line.data(), line.size(), out.get())) return "";
    return std::string(line.data(), std::strcspn(line.data(), "\n"));
  }
  // The dot's window, shown (`visible`) or merely there: in good posture the dot is unmapped.
  static bool dot_window(bool visible) {
    return shell(std::string("for id in $(xdotool search ") + (visible ? "--onlyvisible " : "") +
                 "--class '^plumbline$' 2>/dev/null); do xdotool getwindowgeometry $id; done | grep -q 'Geometry: 22x22'");
  }
  static bool dot_shown() { return dot_window(true); }
};

TEST_F(ProgramOnScreen, FailingShutdownCallIsReportedBeforeTheSkippedPartsGo) {
  std::atomic<bool> dot_at_report{false};
  auto watcher = std::async(std::launch::async, [&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string box;
    while (box.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      box = error_box();
    }
    if (box.empty()) return false;
    // Its window, not whether it shows: by then the replay may have reached good posture.
    dot_at_report = dot_window(false);
    for (int i = 0; i < 40 && shell("xdotool getwindowname " + box + " >/dev/null 2>&1"); ++i) {
      shell("xdotool windowfocus " + box + " key Return 2>/dev/null");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return true;
  });
  // A calibration longer than the test keeps the dot grey, so it shows however slowly the 100
  // passes go (in GOOD it is unmapped); a sanitizer build on two cores takes over 3 s for them.
  std::filesystem::create_directories(dir.path() / "Plumbline");
  testing::write_file(dir.path() / "Plumbline" / "settings.json", "{\"calibration_seconds\": 600}");
  int passes = 0;
  ::testing::internal::CaptureStderr();
  const int status = run_program([] { return Camera::from_file(testing::fixture("astronaut.png"), /*loop=*/true); },
                                 [&](LoopOps& ops) {
                                   ops.tick = [&passes, tick = ops.tick](PostureState state) {
                                     tick(state);
                                     if (++passes == 100) throw std::runtime_error("pass failed");
                                   };
                                   ops.release_camera = [] { throw std::runtime_error("camera stuck"); };
                                 });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  ASSERT_TRUE(watcher.get()) << "no error box appeared";
  // Before it, only the line that says this screen has no tray.
  EXPECT_EQ(err, "No system tray found: showing the Plumbline window instead; closing it quits.\n"
                 "Plumbline crashed:\ncamera stuck\n");
  // The overlay's destroy() came after the failing call: it was skipped, so the dot's window is
  // still there while the box shows, and the dot goes only once the box is dismissed.
  EXPECT_TRUE(dot_at_report) << "the skipped shutdown steps ran before the report";
  EXPECT_FALSE(dot_shown());
}

}  // namespace
}  // namespace plumbline
