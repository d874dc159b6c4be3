#include "dialog/ConvDialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QShowEvent>
#include <array>
#include <utility>

#include "export/FrameExport.h"
#include "memory/MemoryLimit.h"
#include "messages/Messages.h"
#include "ui/FormFont.h"
#include "ui/Guard.h"
#include "ui/WindowCentring.h"

namespace {

const char* const DialogCaption = "変換ダイアログ";
const char* const ConvertingCaption = "変換処理中";
// Nothing else on screen shows that the preview has a context menu.
const char* const kPreviewTip = "右ｸﾘｯｸ: ｱﾆﾒｰｼｮﾝ GIF・WebP・MP4・APNG で保存、ﾌﾚｰﾑを PNG で出力";

// Disables the buttons and shows the export caption for its lifetime; restores both on every
// way out, so that a failed export leaves a usable dialog behind.
class TExportState {
 public:
  TExportState(QWidget& dialog, const std::array<QPushButton*, 7>& buttons)
      : dialog_(dialog), buttons_(buttons) {
    dialog_.setWindowTitle(QString::fromUtf8(ConvertingCaption));
    for (QPushButton* button : buttons_) button->setEnabled(false);
  }
  TExportState(const TExportState&) = delete;
  TExportState& operator=(const TExportState&) = delete;
  ~TExportState() {
    for (QPushButton* button : buttons_) button->setEnabled(true);
    dialog_.setWindowTitle(QString::fromUtf8(DialogCaption));
  }

 private:
  QWidget& dialog_;
  const std::array<QPushButton*, 7> buttons_;
};

}  // namespace

TConvDialog::TConvDialog(const TSheetLayout& layout, QWidget* parent)
    : QDialog(parent), Layout(layout) {}

void TConvDialog::TakeSheet(TBitmap sheet, std::string file) {
  InImage->SetPicture(std::move(sheet));
  SheetPath = std::move(file);
}

void TConvDialog::SetOutputFolder(std::string folder) {
  OutputFolder = std::move(folder);
}

void TConvDialog::ShowInFront() {
  show();
  raise();
  activateWindow();
}

std::array<QPushButton*, 7> TConvDialog::ExportButtons() const {
  return {ButtonConv, ButtonTop, ButtonStep, ButtonBack, ButtonHigh, ButtonLow, ButtonCancel};
}

void TConvDialog::Setup() {
  // A window of its own: resizable, with close, minimise and maximise boxes.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setFont(FormFont());
  CentreOnEachShow(*this);

  OutImage->SetPicture(TBitmap(Layout.FrameWidth, Layout.FrameHeight, TPixelFormat::pf32bit));

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // A coarse timer may fire 5 % early, which would shorten a run by that much.
  Timer1->setTimerType(Qt::PreciseTimer);
  Timer1->setInterval(HighPlaybackInterval);  // the speed of an animation saved before any press

  ConnectGuarded(ButtonTop, &QPushButton::clicked, this, [this] { ButtonTopClick(); });
  ConnectGuarded(ButtonStep, &QPushButton::clicked, this, [this] { ButtonStepClick(); });
  ConnectGuarded(ButtonBack, &QPushButton::clicked, this, [this] { ButtonBackClick(); });
  ConnectGuarded(ButtonHigh, &QPushButton::clicked, this, [this] { ButtonHighClick(); });
  ConnectGuarded(ButtonLow, &QPushButton::clicked, this, [this] { ButtonLowClick(); });
  ConnectGuarded(ButtonConv, &QPushButton::clicked, this, [this] { ButtonConvClick(); });
  ConnectGuarded(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  ConnectGuarded(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  ExportMenu = new TExportMenu(*this, *this);
  OutImage->setToolTip(QString::fromUtf8(kPreviewTip));
  // Keys beside the buttons: they press them, so that a disabled button stays unpressed.
  for (const auto& [key, button] :
       {std::pair{Qt::Key_Right, ButtonStep}, std::pair{Qt::Key_Left, ButtonBack},
        std::pair{Qt::Key_Home, ButtonTop}}) {
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, button,
            &QPushButton::click);
  }
}

void TConvDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system (a restore from the task bar); only
  // going from hidden to visible counts as showing the dialog.
  if (!event->spontaneous()) Guard([this] { FormShow(); });
}

void TConvDialog::keyPressEvent(QKeyEvent* event) {
  // Esc presses the cancel button (Enter presses the default button, ButtonConv, in QDialog).
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    ButtonCancel->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TConvDialog::DrawFrame(int index) {
  CopyFrame(index, Layout, OutImage->Canvas(), InImage->Picture());
  OutImage->Changed();
}

void TConvDialog::ShowFrame() {
  DrawFrame(FrameIndex);
  StaticText1->setText(QString::number(FrameIndex));
}

void TConvDialog::FormShow() {
  FrameIndex = 0;
  ShowFrame();
}

void TConvDialog::ButtonTopClick() {
  FrameIndex = 0;
  ShowFrame();
}

void TConvDialog::ButtonStepClick() {
  ++FrameIndex;
  if (FrameIndex > FrameCount - 1) FrameIndex = 0;
  ShowFrame();
}

void TConvDialog::ButtonBackClick() {
  --FrameIndex;
  if (FrameIndex < 0) FrameIndex = FrameCount - 1;
  ShowFrame();
}

void TConvDialog::ButtonHighClick() {
  StartPlayback(PlaybackDelayMs(false, CheckBoxSlow->isChecked()));
}

void TConvDialog::ButtonLowClick() {
  StartPlayback(PlaybackDelayMs(true, CheckBoxSlow->isChecked()));
}

void TConvDialog::StartPlayback(int interval) {
  FrameIndex = 0;
  // A new interval restarts a running timer's count; the same interval keeps it, so that
  // pressing the same speed again does not push the next tick back.
  if (Timer1->interval() != interval) Timer1->setInterval(interval);
  ShowFrame();
  // Valid timer ids are positive. A QTimer whose start failed holds id 0 and still calls
  // itself active, so the id is what tells whether a timer runs.
  if (Timer1->timerId() <= 0) Timer1->start();
  if (Timer1->timerId() <= 0) {
    Timer1->stop();  // no playback; the next press tries again
    throw EKinoqError(msg::NoTimers);
  }
}

void TConvDialog::Timer1Timer() {
  // Lets a press or a repaint that is waiting run first; the timer does not fire into itself.
  QCoreApplication::processEvents();
  ++FrameIndex;
  if (FrameIndex > FrameCount - 1) {
    Timer1->stop();
    FrameIndex = 0;
  }
  ShowFrame();
}

void TConvDialog::ButtonConvClick() {
  ExportAs(TExportFormat::Bmp);
}

void TConvDialog::ExportAs(TExportFormat format, const std::string& animationPath,
                           const TAnimationSettings& animation) {
  TAnimationSettings played = animation;
  played.FrameDelayMs = Timer1->interval();
  // The export beside the sheet, within the program's share of memory as the sheet's decode was:
  // a refusal rather than an allocation failing inside an encoder's library.
  const TBitmap& sheet = InImage->Picture();
  CheckMemoryNeed(
      SheetExportNeed(TBitmap::ImageSize(sheet.Width(), sheet.Height(), sheet.PixelFormat()),
                      format, Layout, played),
      SystemMemoryLimit());
  // Runs to its end without going back to the event loop: nothing else happens meanwhile.
  const TExportState exporting(*this, ExportButtons());
  // Each frame is drawn into the preview before it is written; the counter keeps FrameIndex.
  const TFrameHook draw = [this](int index) { DrawFrame(index); };
  if (IsAnimation(format)) {
    WriteAnimation(sheet, Layout, animationPath, format, played, draw);
  } else {
    WriteExport(sheet, Layout, OutputFolder, format, {}, draw);
  }
}

void TConvDialog::ButtonCancelClick() {
  close();  // hides: the dialog lives on, and a running playback goes on unseen
}
