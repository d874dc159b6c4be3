// The temporary files this process is writing, registered where a signal handler can find them,
// so that a program ended by a signal leaves none behind.
//
// The registry is static memory, zero-initialised and constant-initialised: it costs the
// program's start nothing. Each entry is a folder's descriptor and a name in it, so that the
// handler reaches a file in a folder whose path is near the system's limit.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "files/Descriptor.h"

// The most temporary files in flight at once; a writer that finds every slot taken waits for
// one to come free.
inline constexpr int MaxFilesInFlight = 4096;

struct TFileSlot;

// What the temporary files that one thread makes one after another share: the folder last
// written in, held open, and what is asked of it only when a file needs it (the longest name it
// takes, once a name is refused as too long; who owns a file made there, for a replaced file).
// The process and thread ids and the random part of the names are the process's (a forked
// child draws its own), the random part drawn anew for this object only after a clash. Meant
// for the files of one export: a later export makes its own.
class TTemporaryFiles {
 public:
  TTemporaryFiles() = default;
  TTemporaryFiles(const TTemporaryFiles&) = delete;
  TTemporaryFiles& operator=(const TTemporaryFiles&) = delete;

  // Whether a file made now in folder (empty, or ending in "/") gets owner and group: this
  // process's effective user, and the folder's group where its set-group-id bit says so, else
  // the process's effective group. False too when the folder cannot be opened.
  bool MakesOwnedBy(const std::string& folder, uid_t owner, gid_t group);
  // Whether owner is this process's effective user.
  bool IsProcessUser(uid_t owner);

 private:
  friend class TFileInFlight;
  // The folder (empty, or ending in "/") opened, or kept open when it is the last one; false,
  // with errno set, when it cannot be opened.
  bool Open(const std::string& folder);

  std::string path_;
  std::unique_ptr<TDescriptor> folder_;
  std::vector<std::unique_ptr<TDescriptor>> earlier_;  // folders opened before, kept open
  std::size_t nameMax_ = 0;                            // 0 until a name is refused as too long
  bool groupKnown_ = false;                            // group_ asked of this folder
  gid_t group_ = 0;                                    // of a new file in the folder
  bool ownerKnown_ = false;
  uid_t owner_ = 0;     // this process's effective user
  std::string random_;  // after a clash; else the process's
};

// A new temporary file for the file name in folder (empty, or ending in "/"), made beside it
// under its temporary name (files/TemporaryNames.h; O_EXCL, close-on-exec, with mode less the
// umask, as any new file) and registered as in flight until it takes the name or, with this
// object, is removed. The folder is held open by shared meanwhile (every folder it opened stays
// open until it goes), which outlives this object,
// and the file reached from it: where the path of the file fits the system's limit, the
// temporary file's does too.
class TFileInFlight {
 public:
  TFileInFlight(TTemporaryFiles& shared, const std::string& folder, const std::string& name,
                mode_t mode);
  TFileInFlight(const TFileInFlight&) = delete;
  TFileInFlight& operator=(const TFileInFlight&) = delete;
  ~TFileInFlight();

  // -1, with errno set, when the file could not be created (nor the folder opened); EINTR once
  // the process is ending (RemoveTemporaryFilesInFlight).
  int Fd() const { return fd_ ? fd_->Get() : -1; }
  // Closes the file; false when the close reports an error (a late write error).
  bool Close() { return fd_->Close(); }
  // Renames the file to name, over any file of that name (with RENAME_NOREPLACE in flags, only
  // where none has it); false, with errno set, when that failed.
  bool TakeName(unsigned flags = 0);
  // The file opened again for reading (closed or not): -1, with errno set, when it cannot be.
  int OpenToRead() const;

 private:
  void Release(int state);

  int folder_ = -1;  // shared's, open until after the slot is released
  std::string name_;
  TFileSlot* slot_ = nullptr;
  std::optional<TDescriptor> fd_;
  bool kept_ = false;
};

// Removes the temporary files that this process is writing now, in every thread. Safe to call
// from a signal handler (it only unlinks: no allocation, no lock). Afterwards no TFileInFlight
// of the process creates a file, so that the process can end without leaving one.
void RemoveTemporaryFilesInFlight() noexcept;
