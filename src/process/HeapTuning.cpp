/*
 * Adjusts glibc's process-wide heap and stack defaults; a setting that is refused leaves the
 * earlier value in force.
 */
#include "process/HeapTuning.h"

#include <malloc.h>
#include <pthread.h>

void KeepFreedMemoryForReuse() {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Setting it also stops glibc from moving this threshold by itself.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void LimitHeapArenas(int arenas) {
  mallopt(M_ARENA_MAX, arenas);
}

void SetThreadStackSize(std::size_t bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, bytes) == 0) {
    pthread_setattr_default_np(&attributes);
  }
  pthread_attr_destroy(&attributes);
}
