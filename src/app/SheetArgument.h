// kinoquad's command line: the sheet to open at start.
#pragma once

#include <QString>

class TMainForm;

// Puts the sheet's path into InEdit and its folder into OutEdit, then presses OK once the event
// loop runs, so that its failures are reported as the button's are.
void OpenSheetAtStart(TMainForm& form, const QString& sheet);
