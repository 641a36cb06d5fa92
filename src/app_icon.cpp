/*
 * One antialiased circle painter serves all icons; the program icon repeats it per size.
 */
#include "app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace plumbline {

QImage status_circle_image(Rgb rgb, int size) {
  QImage image(size, size, QImage::Format_RGBA8888);
  // A new QImage's pixels are uninitialised, and the circle leaves the corners untouched.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(rgb.r, rgb.g, rgb.b, 255));
  const double margin = size / 8.0;
  painter.drawEllipse(QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
  return image;
}

QImage program_icon_image(int size) { return status_circle_image(GOOD_GREEN, size); }

QIcon program_icon() {
  QIcon icon;
  // QPixmap needs a QGuiApplication to exist first; the QImage drawing does not.
  for (int size : PROGRAM_ICON_SIZES) icon.addPixmap(QPixmap::fromImage(program_icon_image(size)));
  return icon;
}

}  // namespace plumbline
