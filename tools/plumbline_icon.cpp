// plumbline-icon FOLDER SIZE...: writes the program's icon, a disc in the good-posture green on
// a transparent square like the tray icon's, as FOLDER/SIZExSIZE/apps/plumbline.png for each
// size (the layout of an icon theme).
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

QImage icon_image(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(60, 170, 90));
  const double margin = size / 8.0;  // the tray icon's 8 of 64
  painter.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: plumbline-icon FOLDER SIZE..." << std::endl;
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::cerr << "plumbline-icon: not an icon size: " << argv[i] << std::endl;
      return 2;
    }
    const auto dir = folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(dir);
    const auto file = dir / "plumbline.png";
    if (!icon_image(size).save(QString::fromStdString(file.string()), "PNG")) {
      std::cerr << "plumbline-icon: cannot write " << file.string() << std::endl;
      return 1;
    }
  }
  return 0;
}
