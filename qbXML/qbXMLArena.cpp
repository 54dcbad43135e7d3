// The block arena behind parsed nodes and attributes.
#include "qbXML/qbXMLPrivate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// Also the slab alignment: a block finds its slab by masking its address.
constexpr size_t kSlabSize = 8 * 1024;
// Slabs are cut from regions that double in size up to this, so a small document takes little
// and a large one few allocations.
constexpr size_t kMaxRegion = 1024 * 1024;

// Rounds n up to the next multiple of 8, so 20 becomes 27 and masking gives 24. This keeps blocks
// laid end to end 8-byte aligned.
constexpr size_t RoundUp(size_t n)
{
    return (n + 7) & ~size_t(7);
}

constexpr size_t kBlockSize[2] = {RoundUp(sizeof(TqbXMLNode)), RoundUp(sizeof(TqbXMLAttr))};

} // namespace

// Sits at the start of a slab, so Give can learn the owner and the kind from nothing but a block's
// address.
struct TqbXMLArena::Slab {
    TqbXMLArena *owner;
    int kind;
};

namespace {
// Blocks start this far into a slab; the assertion keeps the header fields from overlapping the
// first one.
constexpr size_t kHeader = 16;
static_assert(sizeof(void *) + sizeof(int) <= kHeader);
}

// Releases raw memory without running destructors, so pooled nodes and attributes must be deleted
// before their arena goes.
TqbXMLArena::~TqbXMLArena()
{
    for (void *region : FRegions)
        std::free(region);
}

void TqbXMLArena::Grow(Kind kind)
{
    if (FSpare == FSpareEnd) {
        // The region count sets the size: the first is 8 KiB, the sixth 8 KiB << 5 = 256 KiB, and
        // from the eighth on 1 MiB.
        const size_t size = std::min(kMaxRegion, kSlabSize << std::min<size_t>(FRegions.size(), 7));
        // Making room first means push_back below cannot throw and leak the new region.
        FRegions.reserve(FRegions.size() + 1);
        void *mem = std::aligned_alloc(kSlabSize, size);
        if (!mem)
            throw std::bad_alloc();
        FRegions.push_back(mem);
        FSpare = static_cast<char *>(mem);
        FSpareEnd = FSpare + size;
        ASAN_POISON_MEMORY_REGION(FSpare, size);
    }
    char *mem = FSpare;
    FSpare += kSlabSize;
    ASAN_UNPOISON_MEMORY_REGION(mem, kHeader);
    Slab *slab = reinterpret_cast<Slab *>(mem);
    slab->owner = this;
    slab->kind = kind;
    FNext[kind] = mem + kHeader;
    FEnd[kind] = mem + kSlabSize;
}

void *TqbXMLArena::Take(Kind kind)
{
    const size_t size = kBlockSize[kind];
    // Reuses the block given back last before cutting a new one.
    if (FreeBlock *b = FFree[kind]) {
        ASAN_UNPOISON_MEMORY_REGION(b, size);
        FFree[kind] = b->next;
        return b;
    }
    if (size_t(FEnd[kind] - FNext[kind]) < size)
        Grow(kind);
    void *p = FNext[kind];
    FNext[kind] += size;
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    return p;
}

void TqbXMLArena::Give(void *p)
{
    // Slabs are aligned to their size, so clearing the low 13 bits finds the header: 0x12350 gives
    // 0x12000. Only pointers from Take may come here.
    Slab *slab = reinterpret_cast<Slab *>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kSlabSize - 1));
    TqbXMLArena *arena = slab->owner;
    auto *b = static_cast<FreeBlock *>(p);
    b->next = arena->FFree[slab->kind];
    arena->FFree[slab->kind] = b;
    // Must follow the write of next, which lives inside the block itself.
    ASAN_POISON_MEMORY_REGION(b, kBlockSize[slab->kind]);
}

TqbXMLNode *TqbXMLArena::NewNode()
{
    auto *n = new (Take(kNode)) TqbXMLNode;
    n->FPooled = true;
    return n;
}

TqbXMLAttr *TqbXMLArena::NewAttr()
{
    auto *a = new (Take(kAttr)) TqbXMLAttr;
    a->FPooled = true;
    return a;
}

template <typename T>
void TqbXMLArena::Delete(T *p)
{
    // Read before the destructor ends the object's life.
    const bool pooled = p->FPooled;
    p->~T();
    if (pooled)
        Give(p);
    else
        ::operator delete(p);
}

// With a destroying delete the compiler does not call the destructor, so Delete does. A plain
// delete therefore works for pooled and heap nodes alike.
void TqbXMLNode::operator delete(TqbXMLNode *p, std::destroying_delete_t)
{
    TqbXMLArena::Delete(p);
}

void TqbXMLAttr::operator delete(TqbXMLAttr *p, std::destroying_delete_t)
{
    TqbXMLArena::Delete(p);
}
