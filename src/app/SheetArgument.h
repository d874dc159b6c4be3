// kinoquad's command line: the sheet to open at start.
#pragma once

#include <QString>
#include <optional>

class QCoreApplication;
class TMainForm;

// Reads `kinoquad [SHEET]`: the sheet, or nothing. --help and --version print and exit, as does
// a command line it cannot run (status 1).
std::optional<QString> SheetArgument(const QCoreApplication& application);

// Puts the sheet's path into InEdit and its folder into OutEdit, then presses OK once the event
// loop runs, so that its failures are reported as the button's are.
void OpenSheetAtStart(TMainForm& form, const QString& sheet);
