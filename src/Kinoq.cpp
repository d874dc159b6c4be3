// The entry point: the application object, the three windows, the event loop.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "MainSrc.h"
#include "app/SheetArgument.h"
#include "files/SafeFile.h"
#include "ui/FormFont.h"
#include "ui/Guard.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The interface is Japanese whatever the locale: Qt's own texts (file dialog, message box
// buttons, the command line's help) in Japanese when Qt's translation is installed.
// translator must live as long as the application.
void UseJapaneseTexts(QTranslator& translator) {
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  if (translator.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&translator);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(AppTitle);
  QCoreApplication::setApplicationVersion(QStringLiteral(KINOQ_VERSION));
  if (!HasDisplay()) {
    {
      // --help and --version answer without a display too.
      const QCoreApplication arguments(argc, argv);
      QTranslator qtTranslator;
      UseJapaneseTexts(qtTranslator);
      SheetArgument(arguments);
    }
    std::fputs("Kinoquad: 画面 (ディスプレイ) がありません。DISPLAY を設定して起動してください。\n",
               stderr);
    return 1;
  }
  // A file size limit or a closed pipe fails the write that meets it (a message box) instead of
  // ending the program; the signals that end it take the frame file being written along.
  IgnoreWriteSignals();
  RemoveTemporaryFilesOnTermination();
  QApplication application(argc, argv);
  QTranslator qtTranslator;
  UseJapaneseTexts(qtTranslator);
  const std::optional<QString> sheet = SheetArgument(application);
  QApplication::setFont(FormFont());
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kinoquad.png")));
  // Ties the windows to the installed desktop entry (its name and icon in the task bar).
  QGuiApplication::setDesktopFileName(QStringLiteral(KINOQ_APP_ID));

  // Created in this order, once; they live until the program ends.
  auto mainForm = std::make_unique<TMainForm>();
  MainForm = mainForm.get();
  auto convSmallForm = std::make_unique<TConvSmallForm>();
  ConvSmallForm = convSmallForm.get();
  auto convForm = std::make_unique<TConvForm>();
  ConvForm = convForm.get();
  MainForm->SetDialogs(*ConvSmallForm, *ConvForm);

  if (sheet) OpenSheetAtStart(*MainForm, *sheet);
  MainForm->show();
  const int status = QApplication::exec();

  ConvForm = nullptr;
  ConvSmallForm = nullptr;
  MainForm = nullptr;
  return status;
}
