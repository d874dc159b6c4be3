/*
 * Tells which options suit only some export formats and refuses those given with another. Each row
 * pairs a long name with a test run on the format's entry in the formats table. CheckFormatOptions
 * looks the given names up, gathers a line for each misfit and throws them together, so one run
 * reports them all.
 */
#include "cli/FormatOptions.h"

#include <algorithm>
#include <string>

#include "messages/Messages.h"
#include "terminal/TerminalText.h"

namespace {

// po/ja.po holds its Japanese.
constexpr const char* kNotForFormat = "%s does not apply to --format=%s (only to %s)";

bool Animated(const TFormatInfo& format) {
  return format.Animation();
}

// The formats with a lossy mode, which the table tells by the quality it offers for sharing.
bool Lossy(const TFormatInfo& format) {
  // 0 is a quality too: only a negative value means no lossy mode.
  return format.SharingQuality >= 0;
}

constexpr TFormatOption kFormatOptions[] = {
    {"speed", Animated},  {"slow", Animated}, {"delay", Animated},
    {"bounce", Animated}, {"loop", Animated}, {"quality", Lossy},
};

// "gif, webp": the formats option applies to, in the table's order.
std::string FormatsOf(const TFormatOption& option) {
  std::string names;
  for (const TFormatInfo& format : ExportFormats()) {
    if (option.AppliesTo(format)) names += (names.empty() ? "" : ", ") + std::string(format.Name);
  }
  return names;
}

}  // namespace

std::span<const TFormatOption> FormatOptions() {
  return kFormatOptions;
}

void CheckFormatOptions(TExportFormat format, const std::vector<std::string_view>& given) {
  const TFormatInfo& info = FormatInfo(format);
  std::vector<std::string_view> refused;
  std::vector<std::string> lines;
  for (const std::string_view name : given) {
    const auto option = std::find_if(std::begin(kFormatOptions), std::end(kFormatOptions),
                                     [&](const TFormatOption& o) { return o.Name == name; });
    // A name without a row passes, a misspelt one too.
    if (option == std::end(kFormatOptions) || option->AppliesTo(info)) continue;
    // "slow" given twice is refused in one line.
    if (std::find(refused.begin(), refused.end(), name) != refused.end()) continue;
    refused.push_back(name);
    lines.push_back(FormatMessage(
        Tr(kNotForFormat), {"--" + std::string(name), std::string(info.Name), FormatsOf(*option)}));
  }
  if (!lines.empty()) throw EUsageError(lines);
}
