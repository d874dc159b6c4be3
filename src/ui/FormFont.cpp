/*
 * Builds the form font from a family name and a pixel size, registering substitute families with
 * Qt first.
 */
#include "ui/FormFont.h"

#include <QString>
#include <QStringList>

namespace {
const QString FamilyName = QString::fromUtf8("ＭＳ Ｐゴシック");
constexpr int PixelSize = 12;
}  // namespace

QFont FormFont() {
  // The initialiser runs on the first call only, before any QFont is made here.
  static const bool substituted = [] {
    QFont::insertSubstitutions(FamilyName,
                               {QStringLiteral("IPAPGothic"), QString::fromUtf8("IPA Pゴシック"),
                                QStringLiteral("IPAGothic")});
    return true;
  }();
  static_cast<void>(substituted);
  QFont font(FamilyName);
  font.setPixelSize(PixelSize);
  return font;
}
