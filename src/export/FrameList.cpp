/*
 * Turns a written frame list into indexes: ParseFrameList cuts the text at its commas, FrameIndex
 * checks each number, and one bad part discards everything read before it.
 */
#include "export/FrameList.h"

#include <optional>

#include "ProcSrc.h"

namespace {

// A frame number of 1 to FrameCount in decimal digits, as its index; nullopt for anything else.
std::optional<int> FrameIndex(std::string_view text) {
  // Two characters at most keep number within 99, so it cannot overflow; "01" passes as 1, "001"
  // is refused.
  if (text.empty() || text.size() > 2) return std::nullopt;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > FrameCount) return std::nullopt;
  return number - 1;
}

}  // namespace

TFrameList ParseFrameList(std::string_view text) {
  TFrameList list;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const std::size_t hyphen = part.find('-');
    // Without a hyphen npos takes the whole part; in "3-5-7" the second half is "5-7", refused for
    // its hyphen.
    const std::optional<int> first = FrameIndex(part.substr(0, hyphen));
    const std::optional<int> last =
        hyphen == std::string_view::npos ? first : FrameIndex(part.substr(hyphen + 1));
    if (!first || !last) return {{}, std::string(part)};
    const int step = *last >= *first ? 1 : -1;
    // The end is tested after the push, so both ends are included: "3-1" gives 2, 1, 0 and "4-4"
    // gives 3 once.
    for (int index = *first;; index += step) {
      list.Frames.push_back(index);
      if (index == *last) break;
    }
    if (comma == std::string_view::npos) return list;
    // After a trailing comma text is empty and goes round once more, so "1," is refused with an
    // empty BadPart.
    text.remove_prefix(comma + 1);
  }
}
