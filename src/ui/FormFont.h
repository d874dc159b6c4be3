// The font of every window of the program.
#pragma once

#include <QFont>

// "ＭＳ Ｐゴシック" with a character height of 12 pixels. Where that face is not installed, as on
// any Linux desktop, Qt draws with IPAPGothic, the proportional Japanese Gothic closest to it.
QFont FormFont();
