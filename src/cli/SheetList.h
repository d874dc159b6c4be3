// The list of sheets that --files-from names, read as it streams in.
#pragma once

#include <string>
#include <vector>

// Appends the names in list (a file, or standard input for "-") to sheets: one a line, or each
// ended by a NUL byte with null; the last may lack its end. Each name is taken as a sheet on the
// command line is. Throws EUsageError for a list that cannot be opened or read, an empty name, a
// name holding a NUL byte (one a line), and the sheet "-" in a list read from standard input.
void ReadSheetList(const std::string& list, bool null, std::vector<std::string>& sheets);
