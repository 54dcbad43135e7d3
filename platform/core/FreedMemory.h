#pragma once
// Gives memory that was freed back to the system. After a pass over tens of thousands of hosts
// the allocator keeps what the pass freed, in the arena of whichever thread freed it, and a
// program probing every minute would hold several passes' worth for good.

namespace platform {

// Any thread; takes a few milliseconds with tens of megabytes freed: not for the main thread.
void ReleaseFreedMemory();

} // namespace platform
