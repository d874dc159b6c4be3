// The entry point: the application object, the three windows, the event loop.
#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "ConvSmallSrc.h"
#include "ConvSrc.h"
#include "MainSrc.h"
#include "app/DisplayWatch.h"
#include "app/SheetArgument.h"
#include "app/StartCommand.h"
#include "process/SignalPolicy.h"
#include "terminal/TerminalText.h"
#include "ui/FormFont.h"
#include "ui/Guard.h"

namespace {

// The windows are Japanese whatever the locale: Qt's own texts (file dialog, message box
// buttons) in Japanese when Qt's translation is installed. The terminal's texts follow the
// locale (app/StartCommand.h).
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
  UseLanguage(LocaleDirBesideProgram());
  const TTextSink err = DescriptorSink(STDERR_FILENO);
  const std::variant<TStartCommand, int> start = ReadStartCommand(
      std::vector<std::string>(argv + 1, argv + argc), DescriptorSink(STDOUT_FILENO), err);
  if (const int* status = std::get_if<int>(&start)) return *status;
  const std::string display = DisplayName();
  if (display.empty()) {
    err(std::string(KinoquadProgram) + ": " + Tr(kNoDisplay) + "\n");
    return ExitNoDisplay;
  }
  // A file size limit or a closed pipe fails the write that meets it (a message box) instead of
  // ending the program; the signals that end it take the frame file being written along.
  InstallSignalPolicy(TSignalEnd::AtOnce);
  QCoreApplication::setApplicationName(AppTitle);
  QCoreApplication::setApplicationVersion(QStringLiteral(KINOQ_VERSION));
  int qtArgc = 1;  // the command line is read above: Qt takes none of it
  std::optional<QApplication> made;
  {
    const TDisplayWatch watch(display);
    made.emplace(qtArgc, argv);
  }
  QTranslator qtTranslator;
  UseJapaneseTexts(qtTranslator);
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

  if (const std::optional<std::string>& sheet = std::get<TStartCommand>(start).Sheet) {
    OpenSheetAtStart(*MainForm, *sheet);
  }
  MainForm->show();
  const int status = QApplication::exec();

  ConvForm = nullptr;
  ConvSmallForm = nullptr;
  MainForm = nullptr;
  return status;
}
