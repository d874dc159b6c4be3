/*
 * Starts a program in a child with chosen streams, limits and signals, then collects its end, its
 * peak memory and its error output. Spawn returns at once with the process id and, when asked for,
 * a pipe's read end and the name of a peak file, which Wait and ReadAll use up. With error output
 * captured, call ReadAll before Wait, because a child that fills the pipe blocks until someone
 * reads.
 */
#include "Program.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Narrows the process's affinity to the first `count` processors it may run on.
void KeepFirstProcessors(int count) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return;
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE; ++cpu) {
    // With processors 2, 5 and 7 allowed and a count of 2, only 7 is cleared; a count above what
    // is allowed changes nothing.
    if (CPU_ISSET(cpu, &mask) && ++kept > count) CPU_CLR(cpu, &mask);
  }
  ::sched_setaffinity(0, sizeof mask, &mask);
}

}  // namespace

TProgram Spawn(const std::string& program, const std::vector<std::string>& args,
               const TSpawnOptions& options) {
  int pipeFds[2] = {-1, -1};
  if ((options.CaptureErr || options.CloseErrPipe) && ::pipe(pipeFds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // With its read end closed before the fork, the pipe has no reader in either process, so what
  // the child writes to standard error fails.
  if (options.CloseErrPipe) {
    ::close(pipeFds[0]);
    pipeFds[0] = -1;
  }
  TProgram started;
  std::vector<std::string> texts;
  if (options.MeasurePeak) {
    char name[] = "/tmp/kinoq-peak-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    started.PeakFile = name;
    // The measuring program comes first in the argument list and runs the real one, so Pid is then
    // the measuring program's.
    texts = {KINOQ_TIME, "--quiet", "--format=%M", "--output=" + started.PeakFile};
  }
  texts.push_back(program);
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of texts, so texts must not change from here until execv.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  started.Pid = ::fork();
  if (started.Pid < 0) throw std::runtime_error("fork failed");
  if (started.Pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(options.Stdout.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0644);
    ::dup2(options.Stdin >= 0 ? options.Stdin : null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(pipeFds[1] >= 0 ? pipeFds[1] : null, STDERR_FILENO);
    const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const rlimit space{options.AddressSpaceLimit, options.AddressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &space);
    // Only the soft limit is set: passing it brings SIGXCPU, while the hard limit stays unlimited.
    const rlimit cpu{options.CpuSeconds, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (options.Processors > 0) KeepFirstProcessors(options.Processors);
    // Ignored signals stay ignored across execv, so what the test process ignores is reset before
    // the chosen ones are set.
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    for (const int s : options.IgnoredSignals) std::signal(s, SIG_IGN);
    // The signal mask survives execv too, and a signal blocked in the test would stay blocked in
    // the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setenv("LC_ALL", "C", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // While the parent held this write end, ReadAll would never see the end of the stream.
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  started.ErrRead = options.CaptureErr ? pipeFds[0] : -1;
  return started;
}

TEnd Wait(const TProgram& program) {
  TEnd end;
  // A signal can interrupt the wait before the child has ended, so it's taken up again.
  while (::waitpid(program.Pid, &end.Status, 0) < 0 && errno == EINTR) {
  }
  if (!program.PeakFile.empty()) {
    // The measuring program has ended by now, so its figure is in the file, which is removed once
    // read.
    std::ifstream(program.PeakFile) >> end.PeakKiB;
    fs::remove(program.PeakFile);
  }
  return end;
}

std::string ReadAll(int fd) {
  std::string text;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::vector<std::string> TemporaryFilesUnder(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // A leading dot in the last part of the path is the whole test, so hidden folders are listed
    // as well as files.
    if (entry.path().filename().string().starts_with(".")) found.push_back(entry.path());
  }
  return found;
}
