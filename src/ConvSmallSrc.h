// TConvSmallForm: the conversion dialog for sheets of any other width (the small layout).
#pragma once

#include "dialog/ConvDialog.h"

class TConvSmallForm : public TConvDialog {
  Q_OBJECT

 public:
  explicit TConvSmallForm(QWidget* parent = nullptr);
};

extern TConvSmallForm* ConvSmallForm;
