// plumbline-replay [--startup-marks] FILE: the program itself, with frames from FILE instead of
// the webcam (a video, an image, or a .txt list of image names), started again from the first
// frame at the end. Used to show and test the program without a camera. --startup-marks
// writes "startup STEP SECONDS" to standard error as each start-up step ends, the seconds on
// the monotonic clock (CLOCK_MONOTONIC on Linux), from "main" to "first paint".
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "camera.h"
#include "main.h"
#include "startup_marks.h"

namespace {

void print_mark(std::string_view step) {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "startup %.*s %.6f\n", static_cast<int>(step.size()), step.data(), now);
}

}  // namespace

int main(int argc, char** argv) {
  const bool marks = argc == 3 && std::string(argv[1]) == "--startup-marks";
  if (marks) {
    plumbline::set_startup_sink(print_mark);
    plumbline::mark_startup("main");
  }
  if (argc != 2 && !marks) {
    std::cerr << "usage: plumbline-replay [--startup-marks] FILE" << std::endl;
    return 2;
  }
  const std::filesystem::path source = argv[argc - 1];
  return plumbline::run_program([&source] { return plumbline::Camera::from_file(source, /*loop=*/true); });
}
