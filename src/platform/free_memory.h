#pragma once
// Hands the allocator's free memory back to the system, after a large release.

namespace plumbline {

// Best effort; costs a walk over the heap, so call it after freeing much, not often.
void return_free_memory() noexcept;

}  // namespace plumbline
