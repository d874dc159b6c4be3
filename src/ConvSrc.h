// TConvForm: the conversion dialog for sheets 1280 pixels wide (the large layout).
#pragma once

#include "dialog/ConvDialog.h"

class TConvForm : public TConvDialog {
  Q_OBJECT

 public:
  explicit TConvForm(QWidget* parent = nullptr);
};

extern TConvForm* ConvForm;
