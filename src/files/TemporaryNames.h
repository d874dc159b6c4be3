// The names of the temporary files that files are written under until they are complete, and
// the sweep that finds by those names the temporary files a killed process left behind.
//
// A file NAME in a folder is written as ".NAME.PID.XXXXXX" beside it (".Kinoq02.bmp.4711.a8Zq3x"):
// PID the writing process's id, XXXXXX six letters and digits that mkostemps fills in. The
// process id lets a later run tell the leftovers of a process that was killed from the files
// another process is still writing.
#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

// The mkostemps template of a temporary file for the file name in folder (empty, or ending in
// "/"), written by this process.
std::string TemporaryNameTemplate(std::string_view folder, std::string_view name);

// The process id in the name of a temporary file (without its folder) of a file whose name
// begins with prefix: 4711 for ".Kinoq02.bmp.4711.a8Zq3x" and "Kinoq"; 0 for any other name.
pid_t TemporaryNameProcess(std::string_view name, std::string_view prefix);

// Removes from folder (the current folder when empty) the temporary files of files whose names
// begin with prefix and whose process no longer runs; those of a running process, this one's
// included, are never touched. Anything it cannot read or remove is left as it is.
void RemoveStaleTemporaryFiles(const std::string& folder, std::string_view prefix);
