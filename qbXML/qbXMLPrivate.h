#pragma once
// Pieces of the XML library shared by its source files only.
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <QChar>

#include <limits>
#include <vector>

struct TqbXMLNode::Extra {
    QString FCData;
    std::unique_ptr<QBuffer> FByteStream;
};

// Upper case of one UTF-16 unit; a mapping that would change the length is not applied.
inline char16_t qbXMLUpperChar(char16_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
    if (QChar::isSurrogate(c))
        return c;
    const char32_t u = QChar::toUpper(char32_t(c));
    return u <= 0xFFFF ? char16_t(u) : c;
}

// Fixed-size blocks for the nodes and attributes that a load makes: carved from 8 KB slabs that
// the document owns (cut from regions of growing size), so a large file costs a few hundred allocations instead of one per node
// and attribute. Freed blocks go back to their slab's free list; the slabs go with the document.
// A document is used by one thread at a time, and so is its arena.
class TqbXMLArena {
public:
    enum Kind { kNode = 0, kAttr = 1 };
    TqbXMLArena() = default;
    TqbXMLArena(const TqbXMLArena &) = delete;
    TqbXMLArena &operator=(const TqbXMLArena &) = delete;
    ~TqbXMLArena();

    TqbXMLNode *NewNode();
    TqbXMLAttr *NewAttr();
    // Destroys a node or attribute and frees its memory, wherever it came from.
    template <typename T>
    static void Delete(T *p);

private:
    // Gives a block back to the arena whose slab holds it.
    static void Give(void *p);

    struct Slab;
    struct FreeBlock {
        FreeBlock *next;
    };
    void *Take(Kind kind);
    void Grow(Kind kind);

    FreeBlock *FFree[2] = {nullptr, nullptr};
    char *FNext[2] = {nullptr, nullptr};
    char *FEnd[2] = {nullptr, nullptr};
    std::vector<void *> FRegions;
    char *FSpare = nullptr; // slabs not yet handed out in the newest region
    char *FSpareEnd = nullptr;
};
