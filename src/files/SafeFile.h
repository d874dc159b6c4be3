// Files replaced whole or not at all.
//
// A file is written as a temporary file beside it (files/TemporaryNames.h), registered as in
// flight (files/FilesInFlight.h) until it takes the final name once complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <span>

#include <sys/uio.h>

#include "files/FilesInFlight.h"

// A file's bytes in pieces, written one after another (writev): a file written from where its
// parts lie, without gathering them first.
using TFilePieces = std::span<const iovec>;

// Writes size bytes at data to path, replacing any file of that name.
// - The bytes go to a temporary file beside the file, which is renamed over it once written and
//   closed: after a failure the file holds what it held before and no temporary file is left.
// - The new file takes the permission bits of the file it replaces, and its owner and group
//   where the process may give them; a file that did not exist is made as any new file is (0666
//   less the umask, or as the folder's default ACL says).
// - A symbolic link is followed: its target is replaced (the temporary file made beside the
//   target) and the link stays. A link to nothing creates its target. In a shared folder (sticky
//   and writable by anyone, as /tmp) only a link of the process's effective user or of the
//   folder's owner is followed, and never to create a file: the kernel's protected_symlinks
//   rule, whatever the system's setting. The rule holds for a link met anywhere on the way, a
//   folder of the path included (FolderLinksFollowable).
// - Where the folder refuses a new name (no right to write in it, an immutable folder) but the
//   file exists and may be written, the bytes are written into the file itself, once their room
//   on the disk is reserved: a full disk or the file size limit leaves the file as it was.
// Failures: msg::FileCreate with path as passed when the file cannot be created or cannot take
// the final name, when an existing file is one this process may not open for writing (root
// may), when a link is refused as above, or when path reaches something other than a regular
// file (a folder, a FIFO, a device); msg::WriteError when a write stops short or the close
// reports an error.
void ReplaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size);

// What a writer already knows of the folder it writes in.
enum class TFolderKnown {
  Nothing,
  LinksChecked,  // FolderLinksFollowable passed it, this export
  MadeNow,       // and this process made it just now: no file is there but one put there since
};

// Replaces files one after another, each as ReplaceFileContents does, sharing what
// TTemporaryFiles keeps between them: for the files of one export, written by one thread.
class TFileReplacer {
 public:
  TFileReplacer();
  // For files in folder (empty: the current one), of which the caller knows what known says:
  // its links are not asked again, and in a folder made now a new file takes its name only
  // where none has meanwhile (RENAME_NOREPLACE) instead of each name being looked up first.
  TFileReplacer(const std::string& folder, TFolderKnown known);

  TFileReplacer(const TFileReplacer&) = delete;
  TFileReplacer& operator=(const TFileReplacer&) = delete;
  // Staged files not committed are removed.
  ~TFileReplacer();

  void Replace(const std::string& path, TFilePieces pieces);
  void Replace(const std::string& path, const std::uint8_t* data, std::size_t size);

  // Writes path's bytes as Replace does, after the same checks, but the file takes its name only
  // at Commit(): until then it is a temporary file beside it (where the folder refuses new files
  // but the file may be written, the bytes are kept, to be written in place then). A replacer's
  // staged files lie in one folder. Failures: Replace's, of this file's checks and writing.
  void Stage(const std::string& path, TFilePieces pieces);
  // Gives the staged files their names in the order staged, each as Replace would; stops at the
  // first failure, the rest removed. Failures: Replace's.
  void Commit();

 private:
  struct TStaged;
  void CheckFolder(const std::string& path);
  std::unique_ptr<TFileInFlight> WriteNew(const std::string& path, TFilePieces pieces);
  bool TakeNewName(TFileInFlight& temp, const std::string& path);

  TTemporaryFiles temporary_;
  std::string checkedFolder_;  // the last folder FolderLinksFollowable passed
  bool checked_ = false;
  bool madeNow_ = false;  // checkedFolder_ was made by this process just before
  std::vector<TStaged> staged_;
};

// Whether every symbolic link met while resolving folder (each of its components, relative links
// counted from their own folder, chains of at most 40 links) is one the protected_symlinks rule
// above lets this process follow. False, with errno set, when one is refused (EACCES), the chain
// is too long (ELOOP) or a link cannot be read; true when the path ends early at a folder still
// to be made. An lstat per component; a link is read only where one is met.
bool FolderLinksFollowable(const std::string& folder);

// Writes size bytes at data to the descriptor fd, going on after a signal or a short write;
// false, with errno set, when a write fails or takes nothing (ENOSPC).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);
// The same for pieces, in their order.
bool WriteAll(int fd, TFilePieces pieces);

// The pieces' bytes in one block.
std::vector<std::uint8_t> Joined(TFilePieces pieces);
