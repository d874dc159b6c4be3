// The processors this process may run on.
#pragma once

// The number of processors in the process's affinity mask (taskset, a container's or a batch
// system's CPU set), at least 1; the online processors when the mask cannot be read.
int ProcessorCount();
