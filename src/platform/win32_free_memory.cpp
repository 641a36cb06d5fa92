#include "platform/free_memory.h"

#include <malloc.h>

namespace plumbline {

// The Windows heap frees large blocks straight back to the system and decommits large free
// ranges itself; compacting asks it for the rest.
void return_free_memory() noexcept { _heapmin(); }

}  // namespace plumbline
