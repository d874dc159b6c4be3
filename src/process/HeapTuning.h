// How the process lays out its memory: how the C library's heap hands freed memory back to the
// system, how many arenas it keeps, and how large the stacks of new threads are.
#pragma once

#include <cstddef>

// Keeps freed blocks below 32 MB for reuse instead of handing them back to the system at once,
// for a program that runs about one piece of work per processor: the next sheet then takes no
// page faults for them (a third of the time of a small sheet). With many more pieces in flight
// than processors such a heap fragments without bound (2 GB after 900 sheets at -j 64), so
// there glibc's defaults stay. Blocks of 32 MB and more (a progressive picture's coefficients,
// a bitmap of many megapixels) still go back at once, so that a memory budget holds but for
// what each thread keeps below that; lower thresholds cost a third of a batch's speed.
void KeepFreedMemoryForReuse();

// Keeps the heap to at most `arenas` arenas, the main one counted. glibc gives each thread an
// arena of its own, up to eight per processor, and each but the main one reserves 64 MB of
// address space however little it holds: under an address-space limit (ulimit -v) sixteen
// threads reserved 1 GB. Threads beyond share the arenas there are.
void LimitHeapArenas(int arenas);

// Gives the threads started from now on stacks of `bytes`, all of which count as address space
// (glibc's default is the stack limit, 8 MB mostly).
void SetThreadStackSize(std::size_t bytes);
