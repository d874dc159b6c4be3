// kinoquad's command line: the sheet to open at start.
#pragma once

#include <string>

class TMainForm;

// Puts the sheet's absolute path into InEdit and its folder into OutEdit, then presses OK once
// the event loop runs, so that its failures are reported as the button's are. The path's bytes
// are kept as they are, whatever their encoding.
void OpenSheetAtStart(TMainForm& form, const std::string& sheet);
