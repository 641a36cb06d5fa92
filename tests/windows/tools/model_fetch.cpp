// model-fetch URL [CA_FILE]: finds the pose model as start-up does, with no copy beside the
// application and the download pointed at URL, then prints the path it gives. Without CA_FILE the
// server's certificate is checked against the system's certificate store, as in the program;
// with it, against that authority alone. The Windows tests use it to download from a local server.
#include <exception>
#include <filesystem>
#include <iostream>

#include "model.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: model-fetch URL [CA_FILE]" << std::endl;
    return 2;
  }
  try {
    plumbline::ModelSource source;
    source.url = argv[1];
    if (argc == 3) source.ca_bundle = argv[2];
    std::cout << plumbline::ensure_model_path(std::filesystem::path(), source).string() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
