// plumbline-icon DIR [SIZE...]: writes the program's icon, the status circle in green, as
// DIR/plumbline-SIZE.png for each size given, or for every usual size (16 to 256) when none
// is. For installers: the Windows .ico and the desktop's hicolor icons are made from these.
#include <charconv>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "app_icon.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: plumbline-icon DIR [SIZE...]" << std::endl;
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::vector<int> sizes(std::begin(plumbline::PROGRAM_ICON_SIZES), std::end(plumbline::PROGRAM_ICON_SIZES));
  if (argc > 2) sizes.clear();
  for (int i = 2; i < argc; ++i) {
    const std::string_view text = argv[i];
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > 4096) {
      std::cerr << "plumbline-icon: not a size from 1 to 4096: " << text << std::endl;
      return 2;
    }
    sizes.push_back(size);
  }
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  for (int size : sizes) {
    const std::filesystem::path file = dir / ("plumbline-" + std::to_string(size) + ".png");
    if (!plumbline::program_icon_image(size).save(QString::fromStdString(file.string()), "PNG")) {
      std::cerr << "plumbline-icon: cannot write " << file.string() << std::endl;
      return 1;
    }
    std::cout << file.string() << std::endl;
  }
  return 0;
}
