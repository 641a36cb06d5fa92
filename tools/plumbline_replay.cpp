// plumbline-replay FILE: the program itself, with frames from FILE instead of the webcam (a
// video, an image, or a .txt list of image names), started again from the first frame at the
// end. Used to show and test the program without a camera.
#include <iostream>

#include "camera.h"
#include "main.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: plumbline-replay FILE" << std::endl;
    return 2;
  }
  const std::filesystem::path source = argv[1];
  return plumbline::run_program([&source] { return plumbline::Camera::from_file(source, /*loop=*/true); });
}
