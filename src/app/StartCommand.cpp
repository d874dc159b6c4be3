/*
 * Turns the arguments into either a TStartCommand to run with or a status to exit with. Options
 * are acted on as getopt_long meets them, so help or version returns at once and later options are
 * not examined. Usage errors are thrown and end in one handler, which reports them on err.
 */
#include "app/StartCommand.h"

#include <getopt.h>

#include "messages/Messages.h"
#include "terminal/QuotedName.h"

namespace {

// Writes text to out; status 1 when it could not be written.
int Answer(const std::string& text, const TTextSink& out) {
  return out(text) ? 0 : 1;
}

}  // namespace

std::variant<TStartCommand, int> ReadStartCommand(const std::vector<std::string>& args,
                                                  const TTextSink& out, const TTextSink& err) {
  // The null flag makes getopt_long return the last field, so --help and -h take the same branch
  // below.
  static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'},
                                        {"version", no_argument, nullptr, 'v'},
                                        {nullptr, 0, nullptr, 0}};
  try {
    TGetoptLine line(KinoquadProgram, args);
    for (;;) {
      const int option = getopt_long(line.Count(), line.Values(), "hv", kLongOptions, nullptr);
      if (option == -1) break;
      if (option == 'h') return Answer(Tr(kKinoquadHelp), out);
      if (option == 'v') return Answer(VersionText(KinoquadProgram, KINOQ_VERSION), out);
      throw UnknownOption(line.Last(), optopt);
    }
    TStartCommand start;
    const std::vector<std::string> sheets = line.Operands();
    // The second operand is the first one too many, so the message quotes that one.
    if (sheets.size() > 1) throw EUsageError(kOneSheetOnly, {QuotedName(sheets[1])});
    if (!sheets.empty()) start.Sheet = sheets.front();
    return start;
  } catch (const EUsageError& e) {
    ReportUsage(KinoquadProgram, e, err);
    return ExitBadCommand;
  }
}
