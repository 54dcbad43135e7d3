#include "platform/core/MappedMemory.h"

#include <sys/mman.h>

#include <new>

namespace platform {

void *TMappedMemory::do_allocate(size_t bytes, size_t alignment)
{
    // Mappings are page-aligned, which is more than any type asks.
    (void)alignment;
    void *p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void TMappedMemory::do_deallocate(void *p, size_t bytes, size_t alignment)
{
    (void)alignment;
    munmap(p, bytes ? bytes : 1);
}

} // namespace platform
