#include "platform/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plumbline {

void return_free_memory() noexcept {
#if defined(__GLIBC__)
  // glibc keeps freed blocks below its mmap threshold in the heap, and that threshold grows
  // with each large block freed; trimming gives their whole pages back.
  malloc_trim(0);
#endif
}

}  // namespace plumbline
