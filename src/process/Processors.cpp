/*
 * Counts the bits set in the affinity mask, with a fallback on sysconf.
 */
#include "process/Processors.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sched.h>
#include <unistd.h>

int ProcessorCount() {
  // A mask too small for the machine's processors fails with EINVAL: try larger ones.
  for (std::size_t processors = CPU_SETSIZE; processors <= (1u << 20); processors *= 2) {
    // Longs keep the buffer aligned for cpu_set_t: 1024 processors take 128 bytes, 16 longs of 8.
    std::vector<unsigned long> mask((CPU_ALLOC_SIZE(processors) + sizeof(unsigned long) - 1) /
                                    sizeof(unsigned long));
    const std::size_t bytes = mask.size() * sizeof(unsigned long);
    auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
    if (::sched_getaffinity(0, bytes, set) == 0) return std::max(1, CPU_COUNT_S(bytes, set));
    if (errno != EINVAL) break;
  }
  // sysconf gives -1 on failure, hence the floor of 1.
  return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}
