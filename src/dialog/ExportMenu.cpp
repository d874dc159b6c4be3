#include "dialog/ExportMenu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include "export/FrameNames.h"
#include "ui/Guard.h"
#include "ui/PathField.h"

namespace {

// The menu's texts: the format's title, then its first letter as the accelerator key.
const char* const SaveAnimationText = "ｱﾆﾒｰｼｮﾝ %1 で保存(&%2)...";
// The lossy animation for sharing: smaller, every frame still close to the sheet.
const char* const ShareAnimationText = "ｱﾆﾒｰｼｮﾝ %1 (共有用・非可逆) で保存(&S)...";
const char* const BounceText = "往復";
const char* const FramesText = "ﾌﾚｰﾑを %1 で出力(&%2)";
const char* const SaveCaption = "名前を付けて保存";
// The save dialog's filter: the title and the extension.
const char* const AnimationFilter = "%1 ｱﾆﾒｰｼｮﾝ(*.%2)";
// What the name proposed for the lossy animation adds to the sheet's, so that saving it beside
// the exact one of the same format never replaces that one unnoticed.
constexpr std::string_view SharingNameMark = "-share";

QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "SaveGifAction", "ShareWebpAction", "PngFramesAction": the format's name with a capital.
QString ActionName(const TFormatInfo& format, bool share = false) {
  QString name = Utf8(format.Name);
  name[0] = name[0].toUpper();
  if (!format.Animation()) return name + QStringLiteral("FramesAction");
  return (share ? QStringLiteral("Share") : QStringLiteral("Save")) + name +
         QStringLiteral("Action");
}

}  // namespace

TExportMenu::TExportMenu(QWidget& dialog, TExportSource& source)
    : QObject(&dialog), dialog_(dialog), source_(source) {
  Menu = new QMenu(&dialog);
  Menu->setObjectName(QStringLiteral("ExportMenu1"));
  // The text with the format's title, and its first letter as the key unless the text has one.
  const auto add = [this](const TFormatInfo& format, const char* text, bool share = false) {
    const QString title = Utf8(format.Title);
    const QString pattern = QString::fromUtf8(text);
    QAction* action =
        Menu->addAction(pattern.contains(QStringLiteral("%2")) ? pattern.arg(title, title.left(1))
                                                               : pattern.arg(title));
    action->setObjectName(ActionName(format, share));
    return action;
  };
  for (const TFormatInfo& format : ExportFormats()) {
    if (!format.Animation()) continue;
    ConnectGuarded(add(format, SaveAnimationText), &QAction::triggered, this,
                   [this, &format] { ChooseAnimationFile(format, -1); });
    if (format.SharingQuality < 0) continue;
    ConnectGuarded(add(format, ShareAnimationText, true), &QAction::triggered, this,
                   [this, &format] { ChooseAnimationFile(format, format.SharingQuality); });
  }
  BounceAction = Menu->addAction(QString::fromUtf8(BounceText));
  BounceAction->setObjectName(QStringLiteral("BounceAction"));
  BounceAction->setCheckable(true);
  Menu->addSeparator();
  for (const TFormatInfo& format : ExportFormats()) {
    if (format.Animation() || format.Format == TExportFormat::Bmp) continue;
    ConnectGuarded(add(format, FramesText), &QAction::triggered, this,
                   [this, &format] { source_.ExportAs(format.Format); });
  }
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

void TExportMenu::ChooseAnimationFile(const TFormatInfo& format, int quality) {
  // Qt's own dialog, as for the sheet; opened without a nested event loop, so that the export
  // runs from the dialog's answer like any other handler.
  auto* save = new QFileDialog(&dialog_);
  save->setObjectName(QStringLiteral("SaveDialog1"));
  save->setOption(QFileDialog::DontUseNativeDialog);
  save->setAcceptMode(QFileDialog::AcceptSave);
  save->setWindowTitle(QString::fromUtf8(SaveCaption));
  const QString extension = Utf8(format.Extension);
  save->setNameFilter(QString::fromUtf8(AnimationFilter).arg(Utf8(format.Title), extension));
  save->setDefaultSuffix(extension);
  // The proposal is bytes, whatever their encoding; it stays so unless the user changes it.
  std::string proposed =
      AbsolutePath(AnimationPath(source_.ExportFolder(), format.Extension, source_.SheetFile(),
                                 quality < 0 ? std::string_view() : SharingNameMark));
  const TDialogPlace place = DialogPlace(proposed);
  save->setDirectory(place.Folder);
  save->selectFile(place.Name);
  connect(save, &QFileDialog::finished, this,
          [this, save, &format, quality, proposed = std::move(proposed)](int result) {
            save->deleteLater();
            if (result != QDialog::Accepted || save->selectedFiles().isEmpty()) return;
            const QString chosen = save->selectedFiles().first();
            std::string path = chosen == ShownPath(proposed) ? proposed : FileSystemPath(chosen);
            // The tick as it is when the name is accepted.
            const TAnimationSettings animation{.Quality = quality,
                                               .Bounce = BounceAction->isChecked()};
            auto write = [this, &format, path, animation] {
              Guard([&] { source_.ExportAs(format.Format, path, animation); });
            };
            // Qt's dialog asks before it replaces a file it sees; one whose name is no UTF-8 it
            // does not see, and is asked about here.
            if (IsRegularFile(path) && !QFileInfo::exists(chosen)) {
              AskToReplace(save->windowTitle(), chosen, std::move(write));
            } else {
              write();
            }
          });
  save->open();
}

void TExportMenu::AskToReplace(const QString& caption, const QString& shown,
                               std::function<void()> replace) {
  auto* ask = new QMessageBox(
      QMessageBox::Warning, caption,
      QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
          .arg(QFileInfo(shown).fileName()),
      QMessageBox::Yes | QMessageBox::No, &dialog_);
  ask->setObjectName(QStringLiteral("ReplaceQuestion"));
  ask->setDefaultButton(QMessageBox::No);
  ask->setAttribute(Qt::WA_DeleteOnClose);
  connect(ask, &QMessageBox::finished, this, [ask, replace = std::move(replace)] {
    if (ask->clickedButton() == ask->button(QMessageBox::Yes)) replace();
  });
  ask->open();
}
