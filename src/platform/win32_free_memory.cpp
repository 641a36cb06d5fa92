#include "platform/free_memory.h"

#include <malloc.h>

namespace plumbline {

// The Windows heap gives blocks of about 512 KiB and more pages of their own already.
void keep_large_blocks_apart() noexcept {}

// It decommits large free ranges itself; compacting asks it for the rest.
void return_free_memory() noexcept { _heapmin(); }

}  // namespace plumbline
