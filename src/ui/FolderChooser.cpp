/*
 * Lets the user pick a directory from a tree over the file system. The constructor builds the
 * widgets, selects the root and then ties the tree's current item to the OK button, which is
 * worked out again each time that item changes. SelectedFolder reads the tree's current index when
 * called, so it also answers after the dialog has closed.
 */
#include "ui/FolderChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
const QString RootFolder = QStringLiteral("/");
}

TFolderChooser::TFolderChooser(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  resize(320, 360);

  CaptionLabel = new QLabel(caption, this);
  CaptionLabel->setTextFormat(Qt::PlainText);
  CaptionLabel->setWordWrap(true);

  Model = new QFileSystemModel(this);
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Model->setReadOnly(true);
  Model->setRootPath(RootFolder);

  Tree = new QTreeView(this);
  Tree->setModel(Model);
  Tree->setHeaderHidden(true);
  // The model's further columns (size, type, date) are hidden, so only the name in column 0 shows.
  for (int column = 1; column < Model->columnCount(); ++column) Tree->hideColumn(column);
  Tree->setSortingEnabled(true);
  Tree->sortByColumn(0, Qt::AscendingOrder);

  OkButton = new QPushButton(QStringLiteral("OK"), this);
  OkButton->setDefault(true);
  CancelButton = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CaptionLabel);
  layout->addWidget(Tree);
  layout->addLayout(buttons);

  const QModelIndex root = Model->index(RootFolder);
  Tree->setCurrentIndex(root);
  Tree->expand(root);
  // The selection model exists only since setModel, so this has to come after it. The root was
  // made current before the connection, hence the direct call that follows.
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TFolderChooser::UpdateOkButton);
  UpdateOkButton();
  Tree->setFocus();
}

QString TFolderChooser::SelectedFolder() const {
  const QModelIndex current = Tree->currentIndex();
  return current.isValid() ? Model->filePath(current) : QString();
}

void TFolderChooser::UpdateOkButton() {
  const QString folder = SelectedFolder();
  // Asks the file system rather than the model, whose entry may have gone from the disk since it
  // was listed.
  OkButton->setEnabled(!folder.isEmpty() && QFileInfo(folder).isDir());
}
