#pragma once
// Memory for a short piece of work that is mapped for it and unmapped whole when it ends, so that
// none of it stays with the allocator's arenas, where a few live blocks beside it would keep the
// freed pages.
#include <cstddef>
#include <memory_resource>

namespace platform {

class TMappedMemory final : public std::pmr::memory_resource {
private:
    void *do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void *p, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }
};

} // namespace platform
