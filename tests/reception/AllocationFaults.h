#pragma once

// The reception tests replace the global allocation functions, so that a test can make one
// allocation throw std::bad_alloc and check that nothing leaked.

namespace allocationfaults {

// The allocation `after` allocations from now (0: the next one) throws; later ones succeed.
void failAllocation(long after);
// No allocation fails.
void stopFailing();
// Allocations made and not yet freed.
long liveAllocations();

} // namespace allocationfaults
