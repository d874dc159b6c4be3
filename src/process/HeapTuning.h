// How the C library's heap hands freed memory back to the system.
#pragma once

// Keeps freed blocks below 32 MB for reuse instead of handing them back to the system at once,
// for a program that runs about one piece of work per processor: the next sheet then takes no
// page faults for them (a third of the time of a small sheet). With many more pieces in flight
// than processors such a heap fragments without bound (2 GB after 900 sheets at -j 64), so
// there glibc's defaults stay. Blocks of 32 MB and more (a progressive picture's coefficients,
// a bitmap of many megapixels) still go back at once, so that a memory budget holds but for
// what each thread keeps below that; lower thresholds cost a third of a batch's speed.
void KeepFreedMemoryForReuse();
