#include "ConvSrc.h"

TConvForm* ConvForm = nullptr;

TConvForm::TConvForm(QWidget* parent) : TConvDialog(LargeLayout, parent) {}
