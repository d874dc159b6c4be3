// The temporary files this process is writing, registered where a signal handler can find them,
// so that a program ended by a signal leaves none behind.
//
// The registry is static memory, zero-initialised and constant-initialised: it costs the
// program's start nothing. Each entry is a folder's descriptor and a name in it, so that the
// handler reaches a file in a folder whose path is near the system's limit.
#pragma once

#include <optional>
#include <string>

#include "files/Descriptor.h"

// The most temporary files in flight at once; a writer that finds every slot taken waits for
// one to come free.
inline constexpr int MaxFilesInFlight = 256;

struct TFileSlot;

// A new temporary file for the file name in folder (empty, or ending in "/"), made beside it
// under its temporary name (files/TemporaryNames.h; mode 0600, O_EXCL, close-on-exec) and
// registered as in flight until it takes the name or, with this object, is removed. The folder
// is held open meanwhile and the file reached from it: where the path of the file fits the
// system's limit, the temporary file's does too.
class TFileInFlight {
 public:
  TFileInFlight(const std::string& folder, const std::string& name);
  TFileInFlight(const TFileInFlight&) = delete;
  TFileInFlight& operator=(const TFileInFlight&) = delete;
  ~TFileInFlight();

  // -1, with errno set, when the file could not be created (nor the folder opened); EINTR once
  // the process is ending (RemoveTemporaryFilesInFlight).
  int Fd() const { return fd_ ? fd_->Get() : -1; }
  // Closes the file; false when the close reports an error (a late write error).
  bool Close() { return fd_->Close(); }
  // Renames the file to name, over any file of that name; false, with errno set, when that
  // failed.
  bool TakeName();

 private:
  void Release(int state);

  TDescriptor folder_;  // closed after the slot is released: the handler may use it till then
  std::string name_;
  TFileSlot* slot_ = nullptr;
  std::optional<TDescriptor> fd_;
  bool kept_ = false;
};

// Removes the temporary files that this process is writing now, in every thread. Safe to call
// from a signal handler (it only unlinks: no allocation, no lock). Afterwards no TFileInFlight
// of the process creates a file, so that the process can end without leaving one.
void RemoveTemporaryFilesInFlight() noexcept;
