// TConvDialog: what the two conversion dialogs share, fields and handlers alike. The derived
// classes only bring their layout constants and their form (.ui), whose controls Bind() takes.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <array>
#include <string>

#include "ProcSrc.h"
#include "dialog/ExportMenu.h"
#include "export/FrameExport.h"
#include "ui/Image.h"

class TConvDialog : public QDialog, public TExportSource {
  Q_OBJECT

 public:
  explicit TConvDialog(const TSheetLayout& layout, QWidget* parent = nullptr);

  // What the main window gives a dialog on OK: the decoded sheet, which becomes the dialog's
  // own sheet picture, with its file's path as typed (UTF-8; the save dialog proposes its name),
  // and the output folder as typed (UTF-8).
  void TakeSheet(TBitmap sheet, std::string file = {});
  void SetOutputFolder(std::string folder);
  // Shows the dialog and brings it to the front. From hidden its show handler starts it on
  // frame 0; a visible dialog keeps its frame and preview.
  void ShowInFront();

  // The output folder: where the frame files go, and where the save dialog starts.
  const std::string& ExportFolder() const override { return OutputFolder; }
  const std::string& SheetFile() const override { return SheetPath; }

 protected:
  // Takes the controls of a generated form and wires them up; called once by the derived
  // constructor right after setupUi.
  template <class UiForm>
  void Bind(const UiForm& ui) {
    ScrollBox1 = ui.ScrollBox1;
    InImage = ui.InImage;
    Panel1 = ui.Panel1;
    OutImage = ui.OutImage;
    StaticText1 = ui.StaticText1;
    ButtonTop = ui.ButtonTop;
    ButtonStep = ui.ButtonStep;
    ButtonBack = ui.ButtonBack;
    ButtonHigh = ui.ButtonHigh;
    ButtonLow = ui.ButtonLow;
    CheckBoxSlow = ui.CheckBoxSlow;
    ButtonConv = ui.ButtonConv;
    ButtonCancel = ui.ButtonCancel;
    Setup();
  }

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int FrameIndex = 0;        // the frame in the preview, 0 to 15
  std::string OutputFolder;  // as typed in the main window (UTF-8); read only by the export
  std::string SheetPath;     // the sheet's file as typed in the main window (UTF-8)
  const TSheetLayout& Layout;

  // The controls, from the derived class's form.
  QScrollArea* ScrollBox1 = nullptr;
  TImage* InImage = nullptr;  // the sheet picture, kept as decoded; never seen (under Panel1)
  QFrame* Panel1 = nullptr;
  TImage* OutImage = nullptr;  // the preview: FrameWidth x FrameHeight in the display format
  QLabel* StaticText1 = nullptr;
  QPushButton* ButtonTop = nullptr;
  QPushButton* ButtonStep = nullptr;
  QPushButton* ButtonBack = nullptr;
  QPushButton* ButtonHigh = nullptr;
  QPushButton* ButtonLow = nullptr;
  QCheckBox* CheckBoxSlow = nullptr;
  QPushButton* ButtonConv = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QTimer* Timer1 = nullptr;
  TExportMenu* ExportMenu = nullptr;  // the preview's context menu

  // Event handlers. The event loop calls them through Guard; failures propagate out of them.
  void FormShow();
  void ButtonTopClick();
  void ButtonStepClick();
  void ButtonBackClick();
  void ButtonHighClick();
  void ButtonLowClick();
  void Timer1Timer();
  void ButtonConvClick();
  void ButtonCancelClick();

  // Writes the sixteen frames as the convert button does (caption, buttons, each frame drawn
  // into the preview): frame files of format into OutputFolder, or the animation of format to
  // animationPath as animation says, at Timer1's interval: that of the last High or Low press,
  // Slow as it was then (High before any press). Refused first (msg::NotEnoughMemory) when the
  // sheet and the export's memory (ExportMemory) together pass SystemMemoryLimit.
  void ExportAs(TExportFormat format, const std::string& animationPath = {},
                const TAnimationSettings& animation = {}) override;
  QWidget& Preview() override { return *OutImage; }

  void Setup();
  // The buttons that the export disables and enables again, in this order.
  std::array<QPushButton*, 7> ExportButtons() const;
  // The show-frame step: draws FrameIndex into the preview and shows it in the counter.
  void ShowFrame();
  // Draws frame index into the preview bitmap only.
  void DrawFrame(int index);
  void StartPlayback(int interval);
};
