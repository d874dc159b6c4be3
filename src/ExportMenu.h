// TExportMenu: the context menu of a conversion dialog's preview (right click on it, or the
// menu key anywhere in the dialog). It saves the sixteen frames as an animated GIF or WebP
// through a save dialog, or writes them as PNG frame files into the output folder.
#pragma once

#include <QObject>
#include <QString>

#include "FrameExport.h"

class QAction;
class QMenu;
class TConvDialog;

class TExportMenu : public QObject {
  Q_OBJECT

 public:
  explicit TExportMenu(TConvDialog& dialog);

  QMenu* Menu = nullptr;  // "ExportMenu1"
  QAction* SaveGifAction = nullptr;
  QAction* SaveWebpAction = nullptr;
  QAction* PngFramesAction = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Opens the save dialog ("SaveDialog1"), which proposes Kinoq.gif or Kinoq.webp in the
  // output folder; the animation is written once a name has been accepted.
  void ChooseAnimationFile(TExportFormat format);

  TConvDialog& dialog_;
};
