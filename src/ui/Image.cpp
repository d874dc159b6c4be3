/*
 * Paints a bitmap without copying its pixels: each paint wraps the bitmap's memory in a temporary
 * QImage of the matching format and draws it at the top left corner or scaled to the control. The
 * setters store their value and request a repaint; those that can affect the control's size go
 * through Changed, which fits it to the picture first.
 */
#include "ui/Image.h"

#include <QImage>
#include <QPainter>

namespace {

// A QImage over the bitmap's own memory; valid while the bitmap is unchanged.
QImage View(const TBitmap& bitmap) {
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf8bit: {
      QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                   static_cast<qsizetype>(bitmap.Stride()), QImage::Format_Indexed8);
      QList<QRgb> table;
      for (const TPaletteEntry& e : bitmap.Palette()) table.append(qRgb(e.Red, e.Green, e.Blue));
      // Pads the table with black, so with a palette of 16 entries the pixel values 16 to 255
      // still find a colour.
      table.resize(256, qRgb(0, 0, 0));
      image.setColorTable(table);
      return image;
    }
    case TPixelFormat::pf24bit:
      return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                    static_cast<qsizetype>(bitmap.Stride()), QImage::Format_BGR888);
    case TPixelFormat::pf32bit:
      return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(),
                    static_cast<qsizetype>(bitmap.Stride()), QImage::Format_RGB32);
  }
  return {};
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(TBitmap picture) {
  picture_ = std::move(picture);
  Changed();
}

void TImage::Changed() {
  // An empty picture leaves the control at the size it had.
  if (autoSize_ && !picture_.Empty()) resize(picture_.Width(), picture_.Height());
  update();
}

void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void TImage::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  Changed();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.Empty()) return;
  QPainter painter(this);
  const QImage image = View(picture_);
  if (stretch_) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
  } else {
    painter.drawImage(0, 0, image);
  }
}
