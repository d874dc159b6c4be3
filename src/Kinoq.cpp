// The entry point: the application object, the three windows, the event loop.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "FormFont.h"
#include "Guard.h"
#include "MainSrc.h"
#include "picture/SafeFile.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The interface is Japanese whatever the locale: the windows' font for every window, and Qt's
// own dialogs (file dialog, message box buttons) in Japanese when Qt's translation is installed.
// translator must live as long as the application.
void UseJapaneseInterface(QTranslator& translator) {
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  QLocale::setDefault(japanese);
  if (translator.load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&translator);
  }
  QApplication::setFont(FormFont());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!HasDisplay()) {
    std::fputs("Kinoquad: 画面 (ディスプレイ) がありません。DISPLAY を設定して起動してください。\n",
               stderr);
    return 1;
  }
  // A file size limit or a closed pipe fails the write that meets it (a message box) instead of
  // ending the program; the signals that end it take the frame file being written along.
  IgnoreWriteSignals();
  RemoveTemporaryFilesOnTermination();
  QApplication application(argc, argv);
  QApplication::setApplicationName(AppTitle);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kinoquad.png")));
  // Ties the windows to the installed desktop entry (its name and icon in the task bar).
  QGuiApplication::setDesktopFileName(QStringLiteral("kinoquad"));
  QTranslator qtTranslator;
  UseJapaneseInterface(qtTranslator);

  // Created in this order, once; they live until the program ends.
  auto mainForm = std::make_unique<TMainForm>();
  MainForm = mainForm.get();
  auto convSmallForm = std::make_unique<TConvSmallForm>();
  ConvSmallForm = convSmallForm.get();
  auto convForm = std::make_unique<TConvForm>();
  ConvForm = convForm.get();

  MainForm->show();
  const int status = QApplication::exec();

  ConvForm = nullptr;
  ConvSmallForm = nullptr;
  MainForm = nullptr;
  return status;
}
