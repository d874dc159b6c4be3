// The options that apply to some export formats only, one row each, and the refusal of one
// given with a format it does not apply to.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "export/ExportFormats.h"

struct TFormatOption {
  std::string_view Name;  // the long option, without "--"
  bool (*AppliesTo)(const TFormatInfo& format);
};

std::span<const TFormatOption> FormatOptions();

// Throws EUsageError, one line for each option of given (long names, as given) that does not
// apply to format; options that apply to every format pass.
void CheckFormatOptions(TExportFormat format, const std::vector<std::string_view>& given);
