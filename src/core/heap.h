// The program's heap: giving back to the system what a long piece of work
// freed. The C library keeps freed memory in the heaps of the threads that
// freed it, for their next blocks; after a long list is read, that is tens of
// megabytes nobody asks for again.
#pragma once

namespace heap {

// Gives freed memory of every heap back to the system, on a worker thread
// (it takes a few milliseconds for a large heap). Does nothing off glibc.
void give_back_freed_soon();

}  // namespace heap
