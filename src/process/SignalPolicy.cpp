#include "process/SignalPolicy.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "files/FilesInFlight.h"

namespace {

// Those that end a process by default and are sent to end it: by a terminal, a shell, a batch
// system's time or CPU limit (XCPU at the soft limit, ALRM from a timer set before exec, USR1
// ahead of a job's end). Those a fault raises (SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT) keep their
// core dump untouched: the registry the clean-up trusts may be what the fault damaged. PROF and
// VTALRM are profilers' clocks; PIPE and XFSZ are ignored below.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

// Lock-free, so safe in a handler; set before the handlers are installed.
constinit std::atomic<bool> gFinishWork{false};
constinit std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnEndingSignal(int signal) {
  const int saved = errno;
  if (gFinishWork.load() && gStopSignal.exchange(signal) == 0) {
    errno = saved;
    return;
  }
  RemoveTemporaryFilesInFlight();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs, the signal is delivered again as it returns, and ends the
  // process.
  ::raise(signal);
  errno = saved;
}

void Ignore(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(signal, &ignore, nullptr);
}

}  // namespace

void InstallSignalPolicy(TSignalEnd end) {
  Ignore(SIGPIPE);
  Ignore(SIGXFSZ);
  gFinishWork.store(end == TSignalEnd::AfterWorkUnderWay);
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  // SA_RESTART: the calls under way go on; a program that finishes its work looks at
  // StopSignal between pieces of it.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  // Each handler is installed with one call that also hands back the signal's disposition; one
  // ignored at start has its own put back. The signals are blocked meanwhile, so that none meets
  // the handler in between (putting SIG_IGN back discards one that came).
  sigset_t blocked;
  ::sigprocmask(SIG_BLOCK, &action.sa_mask, &blocked);
  for (const int signal : kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal, &action, &old) == 0 && old.sa_handler == SIG_IGN) {
      ::sigaction(signal, &old, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

int StopSignal() {
  return gStopSignal.load();
}
