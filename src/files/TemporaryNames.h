// The names of the temporary files that files are written under until they are complete, and
// the sweep that finds by those names the temporary files a killed process left behind.
//
// A file NAME in a folder is written as ".NAME.PID.RANDOM" beside it (".Kinoq02.bmp.4711.a8Zq3x"):
// PID the writing process's id, RANDOM six letters and digits. The process id lets a later run
// tell the leftovers of a process that was killed from the files another process is still
// writing, where both run in the same process-id namespace.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

// The length of a temporary name's random part.
inline constexpr std::size_t TemporaryRandomLength = 6;

// The temporary name of the file name (without its folder) for process pid, with random
// (TemporaryRandomLength letters and digits) as its random part, in a folder whose names hold
// at most nameMax bytes. Where the whole would be longer, name is cut short, never inside a
// UTF-8 character, so that a file whose name fits has a temporary file whose name fits too.
std::string TemporaryName(std::string_view name, pid_t pid, std::string_view random,
                          std::size_t nameMax);

// A new random part for TemporaryName.
std::string TemporaryRandom();

// The process id in entry, the name of a temporary file (without its folder), when entry is
// exactly the temporary name of one of names, uncut: 4711 for ".Kinoq02.bmp.4711.a8Zq3x" and
// names holding "Kinoq02.bmp"; 0 for any other entry.
pid_t TemporaryNameProcess(std::string_view entry, std::span<const std::string> names);

// How long a temporary file must have gone unchanged before the sweep takes it for a leftover.
// Writing one frame file takes well under a second, but a process in another process-id
// namespace (a container, another host sharing the folder over NFS) cannot be told from a dead
// one, and a slow network file system or a huge animation keeps a file open for a while: ten
// minutes leaves any live writer ample time.
inline constexpr int StaleTemporaryMinutes = 10;

// Removes from folder (the current folder when empty) the temporary files of the files named
// names (TemporaryNameProcess) that are regular files of one name, have not changed for
// StaleTemporaryMinutes (or bear a time more than that ahead of this clock) and whose process
// no longer runs here; a link, a hard link (a file of more names) or a folder of such a name,
// and anything else, is never touched, nor is anything it cannot read or remove.
void RemoveStaleTemporaryFiles(const std::string& folder, std::span<const std::string> names);
