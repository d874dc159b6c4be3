// The real programs run as a shell or a script runs them, for tests where the process itself is
// the subject: its exit status, the signals it meets, its streams and the memory it takes.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

struct TSpawnOptions {
  bool CaptureErr = false;           // standard error a pipe, read through TProgram::ErrRead
  bool CloseErrPipe = false;         // standard error a pipe whose read end is already closed
  int Stdin = -1;                    // a descriptor for standard input; -1: /dev/null
  std::string Stdout = "/dev/null";  // a file or device for standard output
  rlim_t FileSizeLimit = RLIM_INFINITY;
  rlim_t AddressSpaceLimit = RLIM_INFINITY;  // ulimit -v, in bytes
  rlim_t CpuSeconds = RLIM_INFINITY;         // ulimit -S -t: XCPU then, and each second after
  int Processors = 0;  // the first this many of the processors it may run on; 0: all of them
  std::vector<int> IgnoredSignals{};  // ignored when it starts, as nohup ignores SIGHUP
  bool MeasurePeak = false;           // TEnd::PeakKiB
};

struct TProgram {
  pid_t Pid = -1;
  int ErrRead = -1;      // the read end of its standard error, when captured
  std::string PeakFile;  // where the peak is written, when measured
};

// Starts program with args in the C locale, every signal at its default action but those to be
// ignored. With MeasurePeak it runs under GNU time, which measures its own child alone (a
// child forked from this process would count this process's memory as its own); the status is
// then time's, which gives the program's exit status as its own.
TProgram Spawn(const std::string& program, const std::vector<std::string>& args,
               const TSpawnOptions& options = {});

struct TEnd {
  int Status = 0;     // as waitpid gives it
  long PeakKiB = -1;  // the program's peak resident memory, when measured
};

// Waits for the program's end.
TEnd Wait(const TProgram& program);

// Reads a descriptor to its end and closes it.
std::string ReadAll(int fd);

// The temporary files under folder, at any depth: the hidden files (a name beginning with ".").
std::vector<std::string> TemporaryFilesUnder(const std::string& folder);
