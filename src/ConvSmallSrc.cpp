#include "ConvSmallSrc.h"

TConvSmallForm* ConvSmallForm = nullptr;

TConvSmallForm::TConvSmallForm(QWidget* parent) : TConvDialog(SmallLayout, parent) {}
