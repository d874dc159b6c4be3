/*
 * Builds the conversion dialog on the large layout.
 */
#include "ConvSrc.h"

#include "ui_ConvSrc.h"

TConvForm* ConvForm = nullptr;

TConvForm::TConvForm(QWidget* parent) : TConvDialog(LargeLayout, parent) {
  Ui::TConvForm ui;
  ui.setupUi(this);
  // Must follow setupUi, which sets ui's widget pointers.
  Bind(ui);
}
