#include "main.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "config.h"
#include "dashboard.h"
#include "gui_errors.h"
#include "monitor.h"
#include "overlay.h"
#include "platform/error_box.h"
#include "platform/single_instance.h"
#include "platform/thread_name.h"
#include "pose_detector.h"
#include "settings.h"
#include "startup_marks.h"
#include "tray.h"

namespace plumbline {

namespace {

// The shortest time between the starts of two samples.
constexpr double FRAME_INTERVAL = 1.0 / config::SAMPLE_FPS;

void shut_down(const LoopOps& ops) {
  ops.release_camera();
  ops.close_detector();
  ops.destroy_overlay();
  ops.stop_tray();
}

void run_passes(StateBox& box, const LoopOps& ops, const Clock& clock, const Sleep& sleep) {
  double last_frame_time = 0.0;
  while (box.running.load()) {
    if (ops.show_requested && ops.show_requested()) box.open_dashboard.store(true);
    if (box.open_dashboard.exchange(false)) ops.show_dashboard();

    const double now = clock();
    PostureState state;
    if (now - last_frame_time >= FRAME_INTERVAL) {
      last_frame_time = now;
      std::optional<PostureReading> reading;
      if (auto frame = ops.read_rgb()) reading = ops.process(*frame);
      state = ops.update(reading);
      ops.set_tray_state(state);
    } else {
      state = ops.state();
      sleep(0.01);
    }
    ops.tick(state);
  }
}

void sleep_for_seconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

void run_main_loop(StateBox& box, const LoopOps& ops, const Clock& clock, const Sleep& sleep) {
  try {
    run_passes(box, ops, clock, sleep);
  } catch (...) {
    shut_down(ops);
    throw;
  }
  shut_down(ops);
}

std::string _crash_report(std::string_view what) {
  std::string report = "Plumbline crashed:\n";
  report += what;
  return report;
}

void _fatal(const std::string& message) {
  try {
    std::cerr << message << std::endl;
  } catch (...) {
  }
  try {
    show_error_box(message, "Plumbline");
  } catch (...) {
  }
}

int run_program(const CameraFactory& open_camera, const std::function<void(LoopOps&)>& adjust_ops) {
  // The loop does all of the program's own work on this thread.
  name_current_thread("plumbline");
  quiet_toolkit_messages();  // before anything can start the toolkit, the error box included
  // One copy per session: a second start (the Start menu while the sign-in copy runs) shows
  // the running copy's dashboard and ends, before it could open the webcam beside it.
  SingleInstance instance("plumbline");
  if (!instance.first()) return 0;
  std::optional<Camera> camera;
  try {
    camera.emplace(open_camera());
    mark_startup("camera");
  } catch (const CameraOpenError& e) {
    _fatal(e.what());
    return 1;
  } catch (const std::exception& e) {
    _fatal(_crash_report(e.what()));
    return 1;
  }

  // The components outlive the report: when a shutdown call fails, the ones after it are
  // skipped, and the box comes first; only then does each component's destructor let it go.
  std::optional<Settings> settings;
  std::optional<PoseDetector> detector;
  std::optional<PostureMonitor> monitor;
  std::optional<Overlay> overlay;
  std::optional<Dashboard> dashboard;
  StateBox box;
  std::optional<TrayIcon> tray;
  try {
    settings.emplace(Settings::load());
    mark_startup("settings");
    detector.emplace();
    mark_startup("detector");
    monitor.emplace(*settings);
    mark_startup("monitor");
    overlay.emplace();
    mark_startup("overlay");
    const auto on_quit = [&box] { box.running.store(false); };
    // Without a notification area the dashboard is the way to the program: closing it quits.
    dashboard.emplace(overlay->root(), *settings, *monitor, [&monitor] { monitor->recalibrate(); },
                      [on_quit] {
                        if (!TrayIcon::system_tray_available()) on_quit();
                      });
    mark_startup("dashboard");
    tray.emplace([&monitor] { monitor->recalibrate(); }, [&box] { box.open_dashboard.store(true); }, on_quit);
    tray->run_detached();
    mark_startup("tray");
    // Also when the tray goes away later: the dashboard is then the only way to the program.
    const auto without_tray = [&box] {
      std::cerr << "No system tray found: showing the Plumbline window instead; closing it quits." << std::endl;
      box.open_dashboard.store(true);
    };
    if (!TrayIcon::system_tray_available()) without_tray();
    tray->on_host_change([without_tray](bool present) {
      if (!present) without_tray();
    });
    // Without the dot the dashboard is what shows the state.
    if (!overlay->shows_dot()) box.open_dashboard.store(true);

    LoopOps ops{
        .read_rgb =
            [&] {
              auto frame = camera->read_rgb();
              mark_startup("first frame");
              return frame;
            },
        .process =
            [&](const cv::Mat& frame) {
              auto reading = detector->process(frame);
              mark_startup("first sample");
              return reading;
            },
        .update = [&](const std::optional<PostureReading>& reading) { return monitor->update(reading); },
        .state = [&] { return monitor->state(); },
        .set_tray_state = [&](PostureState state) { tray->set_state(state); },
        .tick =
            [&](PostureState state) {
              overlay->tick(state);
              end_startup();
            },
        .show_dashboard = [&] { dashboard->show(); },
        .show_requested = [&] { return instance.show_requested(); },
        .release_camera = [&] { camera->release(); },
        .close_detector = [&] { detector->close(); },
        .destroy_overlay = [&] { overlay->destroy(); },
        .stop_tray = [&] { tray->stop(); },
    };
    if (adjust_ops) adjust_ops(ops);
    run_main_loop(box, ops, monotonic_seconds, sleep_for_seconds);
  } catch (const std::exception& e) {
    _fatal(_crash_report(e.what()));
    return 1;
  } catch (...) {
    _fatal(_crash_report("unknown error"));
    return 1;
  }
  return 0;
}

int main() {
  return run_program([] { return Camera(); });
}

}  // namespace plumbline
