// plumbline-make-clip KIND SECONDS OUT.avi: a 640 x 480 MJPEG clip at 15 frames a second made
// from the pose fixtures, the format a webcam usually delivers, for the whole-program benchmark.
//   person  the astronaut upright, drifting a few pixels sideways (tracking holds)
//   bad     4 s upright for the calibration, then rotated 20 degrees (bad posture)
//   empty   the empty office desk, scaled up (the detector runs on every sample)
//   comes   the person for 6 s, then the empty desk for 3 s, over and over (the track is lost
//           and found again)
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <string>
#include <string_view>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr double FPS = 15.0;
constexpr int CALIBRATION_FRAMES = 60;
constexpr int EMPTY_DESK_FRAMES = 36;
constexpr int COMES_PRESENT_FRAMES = 90;
constexpr int COMES_CYCLE_FRAMES = 135;

cv::Mat read_fixture(const std::string& name) {
  cv::Mat image = cv::imread(std::string(PLUMBLINE_FIXTURES) + "/" + name, cv::IMREAD_COLOR);
  if (image.empty()) throw std::runtime_error("cannot read fixture " + name);
  return image;
}

// A square photo 480 pixels tall in the middle of a black frame, shifted by dx pixels.
cv::Mat centred(const cv::Mat& photo, int dx) {
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(HEIGHT, HEIGHT), 0, 0, cv::INTER_AREA);
  cv::Mat frame = cv::Mat::zeros(HEIGHT, WIDTH, CV_8UC3);
  scaled.copyTo(frame(cv::Rect((WIDTH - HEIGHT) / 2 + dx, 0, HEIGHT, HEIGHT)));
  return frame;
}

int drift(int i) { return static_cast<int>(std::lround(4.0 * std::sin(2.0 * std::numbers::pi * i / 45.0))); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: plumbline-make-clip person|bad|empty|comes SECONDS OUT.avi" << std::endl;
    return 2;
  }
  const std::string_view kind = argv[1];
  const int frames = static_cast<int>(std::atof(argv[2]) * FPS);
  if (frames <= 0 || (kind != "person" && kind != "bad" && kind != "empty" && kind != "comes")) {
    std::cerr << "plumbline-make-clip: unknown kind or bad length" << std::endl;
    return 2;
  }
  try {
    const cv::Mat upright = read_fixture("astronaut.png");
    const cv::Mat rotated = read_fixture("astronaut_rot20.png");
    cv::VideoWriter writer(argv[3], cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), FPS, cv::Size(WIDTH, HEIGHT));
    if (!writer.isOpened()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    const int total = kind == "bad" ? CALIBRATION_FRAMES + frames : frames;
    for (int i = 0; i < total; ++i) {
      if (kind == "empty" || (kind == "comes" && i % COMES_CYCLE_FRAMES >= COMES_PRESENT_FRAMES)) {
        char name[32];
        std::snprintf(name, sizeof name, "empty_desk/%04d.png", i % EMPTY_DESK_FRAMES);
        cv::Mat frame;
        cv::resize(read_fixture(name), frame, cv::Size(WIDTH, HEIGHT), 0, 0, cv::INTER_LINEAR);
        writer.write(frame);
      } else {
        const bool bad = kind == "bad" && i >= CALIBRATION_FRAMES;
        writer.write(centred(bad ? rotated : upright, drift(i)));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "plumbline-make-clip: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
