// TExportMenu: the context menu of a conversion dialog's preview (right click on it, or the
// menu key anywhere in the dialog). It saves the sixteen frames as an animation (GIF, WebP, and a
// smaller lossy WebP for sharing) through a save dialog, played forwards and back while its
// check item is ticked, or writes them as frame files of another format than BMP (PNG) into the
// output folder.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "export/FrameExport.h"

class QAction;
class QMenu;
class QWidget;

// What the menu exports from: a dialog with a preview, an output folder and an export.
class TExportSource {
 public:
  // The preview: a right click on it opens the menu, the menu key opens it over it.
  virtual QWidget& Preview() = 0;
  // The folder the frame files go to, and in which the save dialog starts.
  virtual const std::string& ExportFolder() const = 0;
  // The sheet's file as the user named it (empty when unknown): the save dialog proposes its
  // name for the animation.
  virtual const std::string& SheetFile() const = 0;
  // Writes frame files of format into ExportFolder(), or the animation of format to
  // animationPath, with animation's quality and bounce at the source's own speed.
  virtual void ExportAs(TExportFormat format, const std::string& animationPath = {},
                        const TAnimationSettings& animation = {}) = 0;

 protected:
  ~TExportSource() = default;
};

class TExportMenu : public QObject {
  Q_OBJECT

 public:
  // The menu of dialog, exporting from source (the dialog itself).
  TExportMenu(QWidget& dialog, TExportSource& source);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Opens the save dialog ("SaveDialog1"), which proposes the sheet's name with the format's
  // extension (sheet.gif; Kinoq.gif where the sheet gives none) in the output folder; the
  // animation is written at quality (-1: the format's exact one) once a name has been accepted.
  void ChooseAnimationFile(const TFormatInfo& format, int quality);
  // Asks ("ReplaceQuestion", as Qt's save dialog asks) whether the file Qt shows as shown may be
  // replaced, and runs replace on Yes.
  void AskToReplace(const QString& caption, const QString& shown, std::function<void()> replace);

  QWidget& dialog_;
  TExportSource& source_;
  // "ExportMenu1": an action for each animation format ("SaveGifAction", "SaveWebpAction"), each
  // followed by its lossy one for sharing where the format has one ("ShareWebpAction"), then
  // the check item "BounceAction" that the animations follow; then an action for each frame
  // format but the convert button's BMP ("PngFramesAction"), in the order of the format table.
  QMenu* Menu = nullptr;
  QAction* BounceAction = nullptr;
};
