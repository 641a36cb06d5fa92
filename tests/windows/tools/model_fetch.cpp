// model-fetch URL: finds the pose model as start-up does, with no copy beside the application and
// the download pointed at URL, then prints the path it gives. The Windows tests use it to download
// from a local server through the platform's own TLS and certificate store.
#include <exception>
#include <filesystem>
#include <iostream>

#include "model.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: model-fetch URL" << std::endl;
    return 2;
  }
  try {
    plumbline::ModelSource source;
    source.url = argv[1];
    std::cout << plumbline::ensure_model_path(std::filesystem::path(), source) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
