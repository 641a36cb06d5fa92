/*
 * Runs Camera against images, lists and a clip written to a temporary directory, with one test
 * that constructs it from a device index. Sources are opened through Camera::from_file and frames
 * pulled with read_rgb, whose empty result means there was no frame to give. Pixels are written
 * blue first and checked red first, so a missing or doubled channel swap shows as a wrong colour.
 */
#include "camera.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "test_support.h"

namespace plumbline {
namespace {

using testing::TempDir;
using testing::write_file;

// Writes a 4x2 image whose pixels are given in OpenCV's blue-green-red order.
std::filesystem::path write_bgr_image(const std::filesystem::path& path, cv::Vec3b bgr) {
  // Mat takes rows before columns, so this is 2 high and 4 wide, whereas cv::Size(4, 2) puts the
  // width first.
  cv::Mat image(2, 4, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
  EXPECT_TRUE(cv::imwrite(path.string(), image));
  return path;
}

TEST(Camera, MissingDeviceFailsWithTheUsersMessage) {
  // These machines have no webcam; a device index far past any real one stands in elsewhere.
  for (int index : {0, 57}) {
    if (index == 0 && std::filesystem::exists("/dev/video0")) continue;
    try {
      Camera camera(index);
      FAIL() << "device " << index << " opened";
    } catch (const CameraOpenError& e) {
      EXPECT_STREQ(e.what(), "Could not open webcam. Check that it's connected and not in use by another app.");
    }
  }
}

TEST(Camera, ReturnsRedGreenBlueOrder) {
  TempDir dir;
  auto camera = Camera::from_file(write_bgr_image(dir.path() / "blue.png", {255, 0, 0}));
  auto frame = camera.read_rgb();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type(), CV_8UC3);
  EXPECT_EQ(frame->size(), cv::Size(4, 2));
  EXPECT_TRUE(frame->isContinuous());
  // Row 1, column 3 is the last pixel of the image.
  EXPECT_EQ(frame->at<cv::Vec3b>(1, 3), cv::Vec3b(0, 0, 255));
}

TEST(Camera, ImageListRunsDryWithoutLoopAndRestartsWithIt) {
  TempDir dir;
  write_bgr_image(dir.path() / "a.png", {0, 0, 200});
  write_bgr_image(dir.path() / "b.png", {0, 200, 0});
  // The carriage return must not become part of the name, nor the blank line an entry.
  write_file(dir.path() / "frames.txt", "a.png\r\nb.png\n\n");

  auto once = Camera::from_file(dir.path() / "frames.txt");
  EXPECT_EQ(once.read_rgb()->at<cv::Vec3b>(0, 0), cv::Vec3b(200, 0, 0));
  EXPECT_EQ(once.read_rgb()->at<cv::Vec3b>(0, 0), cv::Vec3b(0, 200, 0));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(once.read_rgb()) << "no reopen after running dry";

  auto looping = Camera::from_file(dir.path() / "frames.txt", /*loop=*/true);
  std::vector<int> reds;
  // Five reads of two images go a, b, a, b, a; only a.png has red.
  for (int i = 0; i < 5; ++i) reds.push_back(looping.read_rgb()->at<cv::Vec3b>(0, 0)[0]);
  EXPECT_EQ(reds, (std::vector<int>{200, 0, 200, 0, 200}));
}

TEST(Camera, EachReadIsANewFrame) {
  TempDir dir;
  write_bgr_image(dir.path() / "a.png", {1, 2, 3});
  write_file(dir.path() / "frames.txt", "a.png\na.png\n");
  auto camera = Camera::from_file(dir.path() / "frames.txt");
  auto first = camera.read_rgb();
  auto second = camera.read_rgb();
  ASSERT_TRUE(first && second);
  // With both frames still held, equal pointers would mean the second read overwrote the first.
  EXPECT_NE(first->data, second->data);
}

TEST(Camera, VideoFileGoesThroughTheCapture) {
  using namespace cv::videoio_registry;
  if (!hasBackend(cv::CAP_FFMPEG) && !hasBackend(cv::CAP_GSTREAMER) && !hasBackend(cv::CAP_MSMF))
    GTEST_SKIP() << "this OpenCV has no video-file decoder";
  TempDir dir;
  auto path = (dir.path() / "clip.avi").string();
  {
    // The inner block ends the writer's life, which finishes the file before it is read back.
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 15,
                           cv::Size(64, 48));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 3; ++i) writer.write(cv::Mat(48, 64, CV_8UC3, cv::Scalar(255, 0, 0)));
  }
  auto camera = Camera::from_file(path, /*loop=*/true);
  // Seven reads of three frames force two restarts.
  for (int i = 0; i < 7; ++i) {
    auto frame = camera.read_rgb();
    ASSERT_TRUE(frame) << "frame " << i;
    auto pixel = frame->at<cv::Vec3b>(24, 32);
    // JPEG is lossy, so the channels get bounds instead of exact values.
    EXPECT_LT(pixel[0], 40);
    EXPECT_GT(pixel[2], 200);  // blue comes last in RGB
  }
  camera.release();
  // Looping is on, so only the release can explain the missing frame.
  EXPECT_FALSE(camera.read_rgb());
}

TEST(Camera, BadFileSourcesFailClearly) {
  TempDir dir;
  write_file(dir.path() / "empty.txt", "\n");
  for (auto name : {"missing.png", "missing.txt", "empty.txt", "missing.avi"}) {
    EXPECT_THROW(Camera::from_file(dir.path() / name), CameraOpenError) << name;
  }
}

TEST(Camera, UnreadableListEntryGivesNoFrame) {
  TempDir dir;
  write_bgr_image(dir.path() / "a.png", {1, 2, 3});
  write_file(dir.path() / "broken.png", "not an image");
  write_file(dir.path() / "frames.txt", "broken.png\na.png\n");
  auto camera = Camera::from_file(dir.path() / "frames.txt");
  // The broken entry uses up one read, and the next moves on to a.png.
  EXPECT_FALSE(camera.read_rgb());
  EXPECT_TRUE(camera.read_rgb());
}

}  // namespace
}  // namespace plumbline
