// Windows centred on the screen.
#pragma once

class QWidget;

// Centres the window, its frame included, on its screen's available area each time it is shown
// from hidden. The frame's size is known only once a window manager has framed the window, so a
// first show is centred again then.
void CentreOnEachShow(QWidget& window);
