/*
 * Builds the conversion dialog on the small layout.
 */
#include "ConvSmallSrc.h"

#include "ui_ConvSmallSrc.h"

TConvSmallForm* ConvSmallForm = nullptr;

TConvSmallForm::TConvSmallForm(QWidget* parent) : TConvDialog(SmallLayout, parent) {
  // Can be local, as the form owns the widgets.
  Ui::TConvSmallForm ui;
  ui.setupUi(this);
  Bind(ui);
}
