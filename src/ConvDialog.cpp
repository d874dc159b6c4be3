/*
 * Builds the dialogs' common base; layout is held by reference and must outlive it.
 */
#include "ConvDialog.h"

TConvDialog::TConvDialog(const TSheetLayout& layout, QWidget* parent)
    : QDialog(parent), Layout(layout) {
  setWindowTitle(QString::fromUtf8("変換ダイアログ"));
  InImage = new TImage(this);
  InImage->hide();
}
