#include "app/SheetArgument.h"

#include <QFileInfo>

#include "MainSrc.h"

void OpenSheetAtStart(TMainForm& form, const QString& sheet) {
  const QFileInfo file(sheet);
  form.OpenWhenRunning(file.absoluteFilePath(), file.absolutePath());
}
