// The program's place on the desktop, around the windows' own controls: the command line, files
// dropped on the main window, and windows centred on the screen.
#pragma once

#include <QString>
#include <optional>

class QCoreApplication;
class QWidget;
class TMainForm;

// Reads `kinoquad [SHEET]`: the sheet, or nothing. --help and --version print and exit, as does
// a command line it cannot run (status 1).
std::optional<QString> SheetArgument(const QCoreApplication& application);

// Puts the sheet's path into InEdit and its folder into OutEdit, then presses OK once the event
// loop runs, so that its failures are reported as the button's are.
void OpenSheetAtStart(TMainForm& form, const QString& sheet);

// A JPEG dropped anywhere on the main window goes into InEdit, a folder dropped on OutEdit into
// OutEdit. Other drops on the edits (text) work as before.
void AcceptDrops(TMainForm& form);

// Centres the window, its frame included, on its screen's available area each time it is shown
// from hidden. The frame's size is known only once a window manager has framed the window, so a
// first show is centred again then.
void CentreOnEachShow(QWidget& window);
