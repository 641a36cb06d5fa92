#pragma once
// Start-up, the paced main loop, shutdown and the fatal report.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <opencv2/core/mat.hpp>

#include "camera.h"
#include "clock.h"
#include "readings.h"

namespace plumbline {

// Requests from the tray to the main loop; the loop reads both at the top of every pass.
struct StateBox {
  std::atomic<bool> running{true};
  std::atomic<bool> open_dashboard{false};
};

// The operations the loop and the shutdown call on the components, in the components'
// own terms. main() binds them to the real camera, detector, monitor, overlay, dashboard
// and tray icon.
struct LoopOps {
  std::function<std::optional<cv::Mat>()> read_rgb;
  std::function<std::optional<PostureReading>(const cv::Mat&)> process;
  std::function<PostureState(const std::optional<PostureReading>&)> update;
  std::function<PostureState()> state;
  std::function<void(PostureState)> set_tray_state;
  std::function<void(PostureState)> tick;
  std::function<void()> show_dashboard;
  // Optional: whether a later start of the program asked for the dashboard, as the tray's Open
  // does; asked at the top of every pass.
  std::function<bool()> show_requested;
  // Shutdown, in this order.
  std::function<void()> release_camera;
  std::function<void()> close_detector;
  std::function<void()> destroy_overlay;
  std::function<void()> stop_tray;
};

using Sleep = std::function<void(double seconds)>;

// Runs passes until `running` is found false, then the four shutdown calls. A failure in a
// pass also runs the shutdown calls before it passes on; a failing shutdown call skips the
// rest and its own failure is the one that passes on.
void run_main_loop(StateBox& box, const LoopOps& ops, const Clock& clock, const Sleep& sleep);

// "Plumbline crashed:", a line break, then the failure's text.
std::string _crash_report(std::string_view what);

// Writes the report to standard error and shows it in an error box titled "Plumbline".
// Never fails.
void _fatal(const std::string& message);

// The whole program with the camera that open_camera gives; returns the exit status.
// adjust_ops, when given, may replace the loop's operations on the real components before
// the loop starts (tests make one of them fail).
using CameraFactory = std::function<Camera()>;
int run_program(const CameraFactory& open_camera, const std::function<void(LoopOps&)>& adjust_ops = {});

// The program as the user starts it: the webcam at CAMERA_INDEX.
int main();

}  // namespace plumbline
