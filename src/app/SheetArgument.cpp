#include "app/SheetArgument.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "MainSrc.h"

std::optional<QString> SheetArgument(const QCoreApplication& application) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QString::fromUtf8("16分割撮影の写真 (JPEG) を1コマずつ表示・再生し、Kinoq01.bmp … "
                        "Kinoq16.bmp に書き出します。\n"
                        "写真を指定すると、その写真と写真のフォルダーを入れた画面で OK "
                        "を押したところから始まります。"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("SHEET"), QString::fromUtf8("16分割の写真 (JPEG)"),
                               QStringLiteral("[SHEET]"));
  parser.process(application);
  const QStringList sheets = parser.positionalArguments();
  if (sheets.size() > 1) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 "写真は1つだけ指定できます");
    std::exit(1);
  }
  if (sheets.isEmpty()) return std::nullopt;
  return sheets.first();
}

void OpenSheetAtStart(TMainForm& form, const QString& sheet) {
  const QFileInfo file(sheet);
  form.OpenWhenRunning(file.absoluteFilePath(), file.absolutePath());
}
