// The tests' temporary folder (TTestFolder) as Qt paths.
#pragma once

#include <QString>

#include "TestFolder.h"

inline QString QPath(const TTestFolder& folder) {
  return QString::fromStdString(folder.Path());
}
inline QString QPath(const TTestFolder& folder, const QString& name) {
  return QPath(folder) + u'/' + name;
}
