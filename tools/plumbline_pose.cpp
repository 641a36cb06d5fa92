// Runs the pose landmarker on images and prints the landmarks and posture readings as JSON.
//   plumbline-pose [--video] [--fps N] [--keep-models] FILE...
// FILE is an image or a .txt list of image names (relative to the list), one a line. Without
// --video each image is detected on its own; with it the images are consecutive frames of
// one video at N frames a second (15 by default). --keep-models keeps both models' interpreters
// for the whole run instead of freeing each while it goes unused, to compare the two.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/pose_landmarker.h"
#include "frame_list.h"
#include "model.h"
#include "pose_detector.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace plumbline;

namespace {

constexpr int DEFAULT_FPS = 15;

int usage(const std::string& problem) {
  std::cerr << "plumbline-pose: " << problem << "\n"
            << "usage: plumbline-pose [--video] [--fps N] [--keep-models] FILE...\n";
  return 2;
}

// An image with its name as given: on the command line or in the list.
using Image = FrameListEntry;

std::vector<Image> expand(const fs::path& file) {
  if (file.extension() != ".txt") return {{file, file.string()}};
  auto list = read_frame_list(file);
  if (!list) throw std::runtime_error("cannot read list " + file.string());
  return std::move(*list);
}

json landmark_json(const engine::NormalizedLandmark& lm) {
  return {{"x", lm.x}, {"y", lm.y}, {"z", lm.z}, {"visibility", lm.visibility ? json(*lm.visibility) : json()},
          {"presence", lm.presence ? json(*lm.presence) : json()}};
}

}  // namespace

int main(int argc, char** argv) {
  bool video = false;
  bool keep_models = false;
  int fps = DEFAULT_FPS;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--video") {
      video = true;
    } else if (arg == "--keep-models") {
      keep_models = true;
    } else if (arg == "--fps") {
      if (++i >= argc) return usage("--fps needs a number");
      try {
        size_t used = 0;
        fps = std::stoi(argv[i], &used);
        if (used != std::string(argv[i]).size() || fps <= 0) throw std::invalid_argument("fps");
      } catch (const std::exception&) {
        return usage(std::string("--fps needs a positive whole number, not '") + argv[i] + "'");
      }
    } else if (arg.starts_with("--")) {
      return usage("unknown option " + arg);
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (inputs.empty()) return usage("no FILE given");

  try {
    std::vector<Image> images;
    for (const auto& input : inputs)
      for (auto& image : expand(input)) images.push_back(std::move(image));

    engine::PoseLandmarkerOptions options;
    // The program's own copy; no download here, so nothing but JSON reaches standard output.
    options.model_asset_path = application_model_path();
    options.check_bundle = verify_model;
    options.running_mode = video ? engine::RunningMode::VIDEO : engine::RunningMode::IMAGE;
    if (keep_models) options.detector_hold_ms = options.landmarks_hold_ms = std::nullopt;
    engine::PoseLandmarker landmarker(options);

    json frames = json::array();
    for (size_t i = 0; i < images.size(); ++i) {
      cv::Mat bgr = cv::imread(images[i].path.string(), cv::IMREAD_COLOR);
      if (bgr.empty()) throw std::runtime_error("cannot read image " + images[i].path.string());
      cv::Mat rgb;
      cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
      const std::int64_t timestamp_ms = static_cast<std::int64_t>(i) * 1000 / fps;

      const auto start = std::chrono::steady_clock::now();
      const engine::PoseLandmarkerResult result =
          video ? landmarker.detect_for_video(rgb, timestamp_ms) : landmarker.detect(rgb);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

      json frame = {{"file", images[i].name}, {"width", rgb.cols}, {"height", rgb.rows}};
      frame["timestamp_ms"] = video ? json(timestamp_ms) : json();
      frame["num_poses"] = result.pose_landmarks.size();
      json poses = json::array();
      for (const auto& pose : result.pose_landmarks) {
        json lms = json::array();
        for (const auto& lm : pose) lms.push_back(landmark_json(lm));
        poses.push_back(std::move(lms));
      }
      frame["poses"] = std::move(poses);
      frame["reading"] = nullptr;
      frame["side"] = nullptr;
      if (!result.pose_landmarks.empty()) {
        if (const auto r = pose_detail::_read_pose(result.pose_landmarks.front())) {
          frame["reading"] = {{"neck_angle", r->reading.neck_angle}, {"shoulder_tilt", r->reading.shoulder_tilt}};
          frame["side"] = r->side == Side::LEFT ? "left" : "right";
        }
      }
      frame["process_ms"] = ms;
      frames.push_back(std::move(frame));
    }
    std::cout << json{{"frames", std::move(frames)}}.dump(1) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "plumbline-pose: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
