// What the signals that end a program and those that writes raise do to the two programs.
#pragma once

// What the ending signals do: HUP, INT, QUIT, TERM, USR1, USR2, ALRM and XCPU (a CPU-time
// limit), those sent to end a process.
enum class TSignalEnd {
  // End the program at once (the windows).
  AtOnce,
  // The first only asks the program to stop (StopSignal): the work under way is finished and
  // no new work starts. A second ends the program at once (kinoquad-export).
  AfterWorkUnderWay,
};

// Installs the policy for the ending signals. Ending at once removes the temporary files in
// flight (files/FilesInFlight.h) and then takes the signal's default action, so that the
// parent sees the signal. A signal that is ignored when this is called (nohup, a background
// job of a script) stays ignored. SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or
// beyond the file size limit then fails, and is reported, instead of ending the program.
void InstallSignalPolicy(TSignalEnd end);

// The first ending signal that came under AfterWorkUnderWay; 0 while none has.
int StopSignal();
