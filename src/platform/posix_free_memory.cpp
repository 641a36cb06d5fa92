#include "platform/free_memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plumbline {

void keep_large_blocks_apart() noexcept {
#if defined(__GLIBC__)
  // Setting the threshold also ends its growth with each large block freed.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

void return_free_memory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace plumbline
