// Files replaced whole or not at all, and the temporary files on the way.
//
// A file is written as a temporary file beside it, named "." + its name + "." + the writing
// process's id + "." + six random characters (".Kinoq02.bmp.4711.a8Zq3x"), which takes the final
// name once it is complete. The process id lets a later export tell the leftovers of a process
// that was killed from the files another process is still writing.
//
// What a program does with them:
// - at start: IgnoreWriteSignals(), so that a file size limit or a closed pipe makes a write fail
//   (and be reported) instead of killing the process;
// - for the signals that end it (INT, TERM, HUP): RemoveTemporaryFilesInFlight() from the
//   handler, then the signal's default action. RemoveTemporaryFilesOnTermination() installs
//   exactly that; a program with its own handlers calls RemoveTemporaryFilesInFlight() from
//   them, once it has decided to end without letting the writes in progress finish;
// - before an export writes into a folder: RemoveStaleTemporaryFiles(folder) (the export road
//   in FrameExport does it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes size bytes at data to path, replacing any file of that name.
// - The bytes go to a temporary file beside the file, which is renamed over it once written and
//   closed: after a failure the file holds what it held before and no temporary file is left.
// - The new file takes the permission bits of the file it replaces, and its owner and group
//   where the process may give them; a file that did not exist gets 0666 less the umask.
// - A symbolic link is followed: its target is replaced (the temporary file made beside the
//   target) and the link stays. A link to nothing creates its target.
// - Where the folder refuses a new name (no right to write in it, an immutable folder) but the
//   file exists and may be written, the bytes are written into the file itself, and after a
//   failure what reached the file stays there.
// Failures: msg::FileCreate with path as passed when the file cannot be created or cannot take
// the final name, or when path reaches something other than a regular file (a folder, a FIFO, a
// device); msg::WriteError when a write stops short or the close reports an error.
void ReplaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size);

// Removes from folder (the current folder when empty) the temporary files of the export's files
// (names beginning with "Kinoq") whose process no longer runs; those of a running process, this
// one's included, are never touched. Anything it cannot read or remove is left as it is.
void RemoveStaleTemporaryFiles(const std::string& folder);

// Removes the temporary files that this process is writing now, in every thread. Safe to call
// from a signal handler (it only unlinks; no allocation, no lock). Afterwards no writer of the
// process starts a new temporary file: each fails with msg::FileCreate instead, so that the
// process can end without leaving one.
void RemoveTemporaryFilesInFlight() noexcept;

// Handlers for SIGINT, SIGTERM and SIGHUP that call RemoveTemporaryFilesInFlight() and then end
// the process by the same signal, with its default action (so the parent sees the signal). A
// signal that is ignored when this is called (nohup) stays ignored.
void RemoveTemporaryFilesOnTermination();

// Ignores SIGPIPE and SIGXFSZ: a write beyond the file size limit then fails with EFBIG, which
// the writers report as msg::WriteError, and a write to a closed pipe fails with EPIPE.
void IgnoreWriteSignals();
