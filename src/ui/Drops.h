// Files and folders dropped on a window with an input and an output field.
#pragma once

class QLineEdit;
class QWidget;

// A JPEG dropped anywhere on window goes into inEdit, a folder dropped on outEdit into outEdit.
// Other drops on the edits (text) work as before.
void AcceptDrops(QWidget& window, QLineEdit& inEdit, QLineEdit& outEdit);
