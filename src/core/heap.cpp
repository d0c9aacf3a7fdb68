/*
 * Hands glibc's malloc_trim(0) to a detached task; elsewhere the call is empty.
 */
#include "core/heap.h"

#include "core/parallel.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace heap {

void give_back_freed_soon()
{
#ifdef __GLIBC__
    parallel::run_detached([] { malloc_trim(0); });
#endif
}

}  // namespace heap
