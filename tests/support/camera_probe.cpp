// camera-probe READS: opens the webcam as the program does, then reads READS frames and prints
// one line for each: "frame WIDTH HEIGHT R G B MS [repeat]" (the middle pixel of the RGB frame,
// the time the read took, and whether the frame equals the one before it byte for byte) or
// "none MS". An open failure prints "open failed: MESSAGE" and exits with status 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <opencv2/core.hpp>

#include "camera.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: camera-probe READS\n");
    return 2;
  }
  const int reads = std::atoi(argv[1]);
  std::optional<plumbline::Camera> camera;
  try {
    camera.emplace();
  } catch (const plumbline::CameraOpenError& e) {
    std::printf("open failed: %s\n", e.what());
    return 1;
  }
  std::printf("open\n");
  std::fflush(stdout);
  cv::Mat last;
  for (int i = 0; i < reads; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto frame = camera->read_rgb();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!frame) {
      std::printf("none %.0f\n", ms);
    } else {
      const auto p = frame->at<cv::Vec3b>(frame->rows / 2, frame->cols / 2);
      const bool repeat = !last.empty() && last.size() == frame->size() &&
                          cv::countNonZero(cv::Mat(last != *frame).reshape(1)) == 0;
      std::printf("frame %d %d %d %d %d %.0f%s\n", frame->cols, frame->rows, p[0], p[1], p[2], ms, repeat ? " repeat" : "");
      last = *frame;
    }
    std::fflush(stdout);
  }
  camera->release();
  return 0;
}
