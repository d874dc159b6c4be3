// TImage: an image control that shows a TBitmap through a QImage over the same memory.
#pragma once

#include <QWidget>

#include "picture/Bitmap.h"

class TImage : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

 public:
  explicit TImage(QWidget* parent = nullptr);

  const TBitmap& Picture() const { return picture_; }
  // Drawing into the picture in place; call Changed() afterwards.
  TBitmap& Canvas() { return picture_; }
  void SetPicture(TBitmap picture);
  void Changed();

  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch);
  // With AutoSize the control takes its picture's size.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBitmap picture_;
  bool stretch_ = false;
  bool autoSize_ = false;
};
