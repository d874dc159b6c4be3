#include "MainSrc.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <string>
#include <utility>

#include "ProcSrc.h"
#include "dialog/ConvDialog.h"
#include "memory/MemoryLimit.h"
#include "picture/Bitmap.h"
#include "picture/JpegImage.h"
#include "ui/Drops.h"
#include "ui/FolderChooser.h"
#include "ui/FormFont.h"
#include "ui/Guard.h"
#include "ui/WindowCentring.h"
#include "ui_MainSrc.h"

TMainForm* MainForm = nullptr;

namespace {

// A label bound to no control: its "&" marks a letter that is shown underlined but whose key
// does nothing. A plain-text QLabel would show the "&" itself, so the label becomes rich text.
// The label then grows, from where it stands, to hold its whole text and the underline, as the
// Japanese Gothic drawn here can be a pixel or so wider and taller than the form's design.
void ShowAccessKey(QLabel* label) {
  const QString caption = label->text();
  const qsizetype amp = caption.indexOf(u'&');
  if (amp >= 0 && amp + 1 < caption.size()) {
    label->setTextFormat(Qt::RichText);
    label->setText(caption.left(amp).toHtmlEscaped() + QStringLiteral("<u>") +
                   caption.mid(amp + 1, 1).toHtmlEscaped() + QStringLiteral("</u>") +
                   caption.mid(amp + 2).toHtmlEscaped());
  }
  label->resize(label->size().expandedTo(label->sizeHint()));
}

// The depth of the screen the window is on (bits per pixel times planes): an 8-bit display gets
// the sheet in its own 236 colours, as the preview will show it.
int DisplayDepth(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen ? screen->depth() : DeepDisplayBits;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QDialog(parent) {
  Ui::TMainForm form;
  form.setupUi(this);
  Label1 = form.Label1;
  InEdit = form.InEdit;
  InFolderButton = form.InFolderButton;
  Label2 = form.Label2;
  OutEdit = form.OutEdit;
  OutFolderButton1 = form.OutFolderButton1;
  OkButton = form.OkButton;
  CancelButton = form.CancelButton;

  // A top-level window of its own rather than a dialog: window managers keep a dialog without
  // a parent above every other window of the program, which would hide the conversion dialogs.
  // Fixed size, title bar with the close box only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(size());
  setFont(FormFont());
  ShowAccessKey(Label1);
  ShowAccessKey(Label2);
  inPath_.emplace(*InEdit);
  outPath_.emplace(*OutEdit);
  AcceptDrops(*this, *inPath_, *outPath_);
  CentreOnEachShow(*this);

  ConnectGuarded(InFolderButton, &QPushButton::clicked, this, [this] { InFolderButtonClick(); });
  ConnectGuarded(OutFolderButton1, &QPushButton::clicked, this,
                 [this] { OutFolderButton1Click(); });
  ConnectGuarded(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
  ConnectGuarded(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

void TMainForm::SetDialogs(TConvDialog& small, TConvDialog& large) {
  smallDialog_ = &small;
  largeDialog_ = &large;
}

void TMainForm::OpenWhenRunning(std::string sheet, std::string folder) {
  inPath_->SetPath(std::move(sheet));
  outPath_->SetPath(std::move(folder));
  // click() runs the button's guarded handler, as a press does.
  QTimer::singleShot(0, OkButton, &QPushButton::click);
}

void TMainForm::InFolderButtonClick() {
  // Qt's own dialog rather than the desktop's, so that it looks the same everywhere.
  QFileDialog OpenDialog1(this);
  OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1.setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name of a file that does not exist is accepted; OK then reports it.
  OpenDialog1.setFileMode(QFileDialog::AnyFile);
  OpenDialog1.setNameFilter(QString::fromUtf8("ｲﾒｰｼﾞﾌｧｲﾙ(*.jpg)"));
  OpenDialog1.setDefaultSuffix(QStringLiteral("jpg"));
  if (OpenDialog1.exec() != QDialog::Accepted) return;
  const QStringList files = OpenDialog1.selectedFiles();
  if (!files.isEmpty()) InEdit->setText(files.first());
}

void TMainForm::OutFolderButton1Click() {
  // The chooser belongs to the application rather than to this window: Qt has no window of the
  // application itself, so a hidden one stands for it. The chooser blocks that window alone,
  // and this window and the dialogs stay usable while it is open.
  QWidget application;
  TFolderChooser SHBrowseForFolderEx1(QString::fromUtf8("出力先を指定してください"), &application);
  SHBrowseForFolderEx1.setObjectName(QStringLiteral("SHBrowseForFolderEx1"));
  SHBrowseForFolderEx1.setWindowTitle(QString::fromUtf8("フォルダーの参照"));
  SHBrowseForFolderEx1.setWindowModality(Qt::WindowModal);
  // Its top-left corner goes to the top-left of this window's client area.
  SHBrowseForFolderEx1.move(mapToGlobal(QPoint(0, 0)));
  const int result = SHBrowseForFolderEx1.exec();
  // The application comes to the front again: this window, where the user was.
  activateWindow();
  if (result != QDialog::Accepted) return;
  OutEdit->setText(SHBrowseForFolderEx1.SelectedFolder());
}

void TMainForm::OkButtonClick() {
  TJPEGImage picture;
  TBitmap bitmap;
  std::string sheet = inPath_->Path();
  picture.LoadFromFile(sheet);
  const int width = picture.Width();
  const int depth = DisplayDepth(*this);
  CheckMemoryNeed(picture.DecodeMemory(depth), SystemMemoryLimit());
  picture.DecodeTo(bitmap, depth);

  // Only the width decides; height, colour and content are not looked at.
  TConvDialog& dialog = width == LargeSheetWidth ? *largeDialog_ : *smallDialog_;
  // The dialog takes the decoded bitmap as its own sheet picture; nothing else holds it.
  dialog.TakeSheet(std::move(bitmap), std::move(sheet));
  dialog.SetOutputFolder(outPath_->Path());
  dialog.ShowInFront();
}

void TMainForm::CancelButtonClick() {
  close();
}

void TMainForm::reject() {
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  event->accept();
  // Ends the event loop at once. (quit() would first ask every other window to close, and any
  // of them could refuse.)
  QCoreApplication::exit(0);
}
