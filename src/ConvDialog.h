// TConvDialog: what the two conversion dialogs share, fields and handlers alike. The derived
// classes only bring their layout constants and their form.
#pragma once

#include <QDialog>
#include <string>

#include "Image.h"
#include "ProcSrc.h"

class TConvDialog : public QDialog {
  Q_OBJECT

 public:
  TConvDialog(const TSheetLayout& layout, QWidget* parent = nullptr);

  int FrameIndex = 0;
  std::string OutputFolder;
  const TSheetLayout& Layout;

  TImage* InImage = nullptr;  // the sheet picture
};
