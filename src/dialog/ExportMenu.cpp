#include "dialog/ExportMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

#include "export/FrameNames.h"
#include "ui/Guard.h"

namespace {

const char* const SaveGifText = "ｱﾆﾒｰｼｮﾝ GIF で保存(&G)...";
const char* const SaveWebpText = "ｱﾆﾒｰｼｮﾝ WebP で保存(&W)...";
const char* const PngFramesText = "ﾌﾚｰﾑを PNG で出力(&P)";
const char* const SaveCaption = "名前を付けて保存";
const char* const GifFilter = "GIF ｱﾆﾒｰｼｮﾝ(*.gif)";
const char* const WebpFilter = "WebP ｱﾆﾒｰｼｮﾝ(*.webp)";

}  // namespace

TExportMenu::TExportMenu(QWidget& dialog, TExportSource& source)
    : QObject(&dialog), dialog_(dialog), source_(source) {
  Menu = new QMenu(&dialog);
  Menu->setObjectName(QStringLiteral("ExportMenu1"));
  QAction* const saveGif = Menu->addAction(QString::fromUtf8(SaveGifText));
  saveGif->setObjectName(QStringLiteral("SaveGifAction"));
  QAction* const saveWebp = Menu->addAction(QString::fromUtf8(SaveWebpText));
  saveWebp->setObjectName(QStringLiteral("SaveWebpAction"));
  Menu->addSeparator();
  QAction* const pngFrames = Menu->addAction(QString::fromUtf8(PngFramesText));
  pngFrames->setObjectName(QStringLiteral("PngFramesAction"));
  ConnectGuarded(saveGif, &QAction::triggered, this,
                 [this] { ChooseAnimationFile(TExportFormat::Gif); });
  ConnectGuarded(saveWebp, &QAction::triggered, this,
                 [this] { ChooseAnimationFile(TExportFormat::Webp); });
  ConnectGuarded(pngFrames, &QAction::triggered, this,
                 [this] { source_.ExportAs(TExportFormat::Png); });
  // Context menu events that no control takes reach the dialog: a right click on the preview
  // passes through the panel, the menu key comes from the control with the focus.
  dialog.installEventFilter(this);
}

bool TExportMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &dialog_ || event->type() != QEvent::ContextMenu) return false;
  const auto* request = static_cast<QContextMenuEvent*>(event);
  QWidget* preview = &source_.Preview();
  if (request->reason() == QContextMenuEvent::Keyboard) {
    Menu->popup(preview->mapToGlobal(preview->rect().center()));
    return true;
  }
  if (preview->rect().contains(preview->mapFromGlobal(request->globalPos()))) {
    Menu->popup(request->globalPos());
    return true;
  }
  return false;
}

void TExportMenu::ChooseAnimationFile(TExportFormat format) {
  // Qt's own dialog, as for the sheet; opened without a nested event loop, so that the export
  // runs from the dialog's answer like any other handler.
  auto* save = new QFileDialog(&dialog_);
  save->setObjectName(QStringLiteral("SaveDialog1"));
  save->setOption(QFileDialog::DontUseNativeDialog);
  save->setAcceptMode(QFileDialog::AcceptSave);
  save->setWindowTitle(QString::fromUtf8(SaveCaption));
  const QString extension = QString::fromStdString(std::string(FormatExtension(format)));
  save->setNameFilter(QString::fromUtf8(format == TExportFormat::Gif ? GifFilter : WebpFilter));
  save->setDefaultSuffix(extension);
  const QString proposed =
      QString::fromStdString(AnimationPath(source_.ExportFolder(), extension.toStdString()));
  save->setDirectory(QFileInfo(QDir::current(), proposed).absolutePath());
  save->selectFile(QFileInfo(proposed).fileName());
  connect(save, &QFileDialog::finished, this, [this, save, format](int result) {
    save->deleteLater();
    if (result != QDialog::Accepted || save->selectedFiles().isEmpty()) return;
    const std::string path = save->selectedFiles().first().toStdString();
    Guard([&] { source_.ExportAs(format, path); });
  });
  save->open();
}
