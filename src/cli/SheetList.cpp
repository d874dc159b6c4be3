/*
 * Cuts the list's bytes into names block by block and appends them to the caller's vector. The
 * name under way is kept between reads, so one that crosses a block's edge is joined again. Each
 * end byte hands it to one lambda, which counts, checks and stores it. The first fault throws and
 * leaves the names before it in the vector.
 */
#include "cli/SheetList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cli/ExportSheet.h"
#include "cli/Options.h"
#include "terminal/Language.h"
#include "terminal/QuotedName.h"
#include "terminal/TerminalText.h"

namespace {

// The English texts; po/ja.po holds their Japanese.
constexpr const char* kCannotOpen = N_("cannot open the list %s: %s");
constexpr const char* kCannotRead = N_("cannot read the list %s: %s");
constexpr const char* kEmptyName = N_("%s: name %s of the list is empty");
constexpr const char* kNulInName =
    N_("%s: name %s of the list holds a NUL byte (names ended by NUL bytes need --null)");

// The code comes by value, so LanguageNeeded may change errno. The returned pointer is what
// counts: GNU's strerror_r need not fill buffer.
std::string SystemText(int error) {
  LanguageNeeded();  // strerror_r speaks the locale's language
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // GNU's: thread-safe
}

// Closes the list's descriptor, not standard input's.
struct TListFile {
  int Fd;
  ~TListFile() {
    if (Fd > STDIN_FILENO) ::close(Fd);
  }
};

}  // namespace

void ReadSheetList(const std::string& list, bool null, std::vector<std::string>& sheets) {
  const bool fromStdin = list == StandardInput;
  const TListFile file{fromStdin ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.Fd < 0) throw EUsageError(kCannotOpen, {QuotedName(list), SystemText(errno)});

  const char end = null ? '\0' : '\n';
  std::size_t count = 0;  // the names so far, for the messages
  std::string name;       // the name being read
  const auto take = [&] {
    ++count;
    // A blank line is an error, not skipped: "a\n\nb" stops at name 2.
    if (name.empty()) throw EUsageError(kEmptyName, {QuotedName(list), std::to_string(count)});
    if (!null && name.find('\0') != std::string::npos) {
      throw EUsageError(kNulInName, {QuotedName(list), std::to_string(count)});
    }
    if (fromStdin && name == StandardInput) throw EUsageError(kStdinList);
    sheets.push_back(std::move(name));
    // A moved-from string's content is unspecified; the next name must start empty.
    name.clear();
  };
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.Fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EUsageError(kCannotRead, {QuotedName(list), SystemText(errno)});
    if (got == 0) break;
    std::string_view rest(buffer, static_cast<std::size_t>(got));
    // With "ab\ncd" this takes "ab" and leaves "cd" for the append below.
    for (std::size_t at; (at = rest.find(end)) != std::string_view::npos;
         rest.remove_prefix(at + 1)) {
      name.append(rest.substr(0, at));
      take();
    }
    name.append(rest);
  }
  // Empty here when the list closed with its end byte, which adds no further name.
  if (!name.empty()) take();  // a last name without its end
}
