// What the signals that end a program and those that writes raise do to the two programs.
#pragma once

// What INT, TERM and HUP do.
enum class TSignalEnd {
  // End the program at once (the windows).
  AtOnce,
  // The first only asks the program to stop (StopSignal): the work under way is finished and
  // no new work starts. A second ends the program at once (kinoquad-export).
  AfterWorkUnderWay,
};

// Installs the policy for INT, TERM and HUP. Ending at once removes the temporary files in
// flight (files/FilesInFlight.h) and then takes the signal's default action, so that the
// parent sees the signal. A signal that is ignored when this is called (nohup, a background
// job of a script) stays ignored. SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or
// beyond the file size limit then fails, and is reported, instead of ending the program.
void InstallSignalPolicy(TSignalEnd end);

// The first of INT, TERM and HUP that came under AfterWorkUnderWay; 0 while none has.
int StopSignal();
