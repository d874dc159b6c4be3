// The temporary files this process is writing, registered where a signal handler can find them,
// so that a program ended by a signal leaves none behind.
//
// The registry is static memory, zero-initialised and constant-initialised: it costs the
// program's start nothing.
#pragma once

#include <optional>
#include <string>

#include "files/Descriptor.h"

// The most temporary files in flight at once; a writer that finds every slot taken waits for
// one to come free.
inline constexpr int MaxFilesInFlight = 256;

struct TFileSlot;

// A new temporary file made from a mkostemps template (mode 0600, O_EXCL, close-on-exec),
// registered as in flight until it is renamed or, with this object, removed.
class TFileInFlight {
 public:
  explicit TFileInFlight(const std::string& nameTemplate);
  TFileInFlight(const TFileInFlight&) = delete;
  TFileInFlight& operator=(const TFileInFlight&) = delete;
  ~TFileInFlight();

  // -1, with errno set, when the file could not be created; EINTR once the process is ending
  // (RemoveTemporaryFilesInFlight).
  int Fd() const { return fd_ ? fd_->Get() : -1; }
  // Closes the file; false when the close reports an error (a late write error).
  bool Close() { return fd_->Close(); }
  // Renames the file to target; false, with errno set, when that failed.
  bool RenameTo(const std::string& target);

 private:
  void Release(int state);

  TFileSlot* slot_;
  std::optional<TDescriptor> fd_;
  bool kept_ = false;
};

// Removes the temporary files that this process is writing now, in every thread. Safe to call
// from a signal handler (it only unlinks: no allocation, no lock). Afterwards no TFileInFlight
// of the process creates a file, so that the process can end without leaving one.
void RemoveTemporaryFilesInFlight() noexcept;
