// Files and folders dropped on a window with an input and an output field.
#pragma once

class QWidget;
class TPathField;

// Takes drops on window and its two fields, each only where it can be used, and then as the
// bytes of a local path: one JPEG file (a regular file named *.jpg or *.jpeg in any case)
// dropped anywhere on window goes into in; one folder dropped on out goes into out. The drag is
// refused before the drop for anything else (several files, a folder elsewhere, what is not a
// local file, another kind of file), which then changes nothing. A drag without files that
// holds one line of text is the fields' own, which put the text in as they always do.
// in and out must outlive window's events.
void AcceptDrops(QWidget& window, TPathField& in, TPathField& out);
