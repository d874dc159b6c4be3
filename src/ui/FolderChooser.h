// TFolderChooser: picks an existing folder from a tree of the file system, which starts at the
// root folder "/" with the root selected. Only directories are listed, and OK is enabled only
// while the selected item is a folder that exists.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

class TFolderChooser : public QDialog {
  Q_OBJECT

 public:
  // caption is the text shown above the tree.
  explicit TFolderChooser(const QString& caption, QWidget* parent = nullptr);

  // The selected item's path; empty when nothing is selected.
  QString SelectedFolder() const;

  QLabel* CaptionLabel = nullptr;
  QTreeView* Tree = nullptr;
  QFileSystemModel* Model = nullptr;
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  void UpdateOkButton();
};
