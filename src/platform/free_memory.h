#pragma once
// The allocator's hold on memory that the program has freed: the pose models' interpreters,
// tens of MiB each, come and go while the program runs.

namespace plumbline {

// From now on every block of 4 MiB or more gets pages of its own, handed back to the system
// when it is freed; a zeroed one touches no page until it is written. Without it glibc moves
// such blocks into its heap once a few have been freed, where zeroing makes every page
// resident and freeing keeps them. Smaller blocks (a 640 x 480 frame) stay in the heap.
void keep_large_blocks_apart() noexcept;

// Hands the allocator's free memory back to the system, after a large release. Best effort;
// costs a walk over the heap, so call it after freeing much, not often.
void return_free_memory() noexcept;

}  // namespace plumbline
