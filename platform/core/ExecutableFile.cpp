#include "platform/core/ExecutableFile.h"

#include "platform/core/VersionBlock.h"

#include <QIODevice>

#include <cstring>

namespace platform {

namespace {

// Reads whole ranges of a file or nothing; offsets are 64-bit so no sum can wrap.
class BoundedFile {
public:
    explicit BoundedFile(QIODevice &io) : io_(io), size_(quint64(qMax<qint64>(io.size(), 0))) {}

    bool read(quint64 offset, void *out, quint64 len)
    {
        if (offset > size_ || len > size_ - offset)
            return false;
        if (!io_.seek(qint64(offset)))
            return false;
        return io_.read(static_cast<char *>(out), qint64(len)) == qint64(len);
    }

    void setBigEndian(bool big) { big_ = big; }

    bool u16(quint64 offset, quint64 &v) { return number(offset, 2, v); }
    bool u32(quint64 offset, quint64 &v) { return number(offset, 4, v); }
    bool u64(quint64 offset, quint64 &v) { return number(offset, 8, v); }

private:
    bool number(quint64 offset, int width, quint64 &v)
    {
        unsigned char b[8];
        if (!read(offset, b, quint64(width)))
            return false;
        v = 0;
        for (int i = 0; i < width; ++i)
            v |= quint64(b[big_ ? width - 1 - i : i]) << (8 * i);
        return true;
    }

    QIODevice &io_;
    quint64 size_;
    bool big_ = false;
};

// --- PE: DOS stub, "PE\0\0", file header, optional header with the data directories,
// section table, and the three-level resource tree (type, name, language).

constexpr quint64 kRtVersion = 16;
constexpr quint64 kSubdirectoryBit = 0x80000000u;

struct PeImage {
    BoundedFile &f;
    quint64 sectionTable = 0;
    quint64 sectionCount = 0;

    // File offset of a relative virtual address, when it falls inside a section's file data.
    std::optional<quint64> fileOffset(quint64 rva)
    {
        for (quint64 i = 0; i < sectionCount; ++i) {
            const quint64 s = sectionTable + 40 * i;
            quint64 va, raw, ptr;
            if (!f.u32(s + 12, va) || !f.u32(s + 16, raw) || !f.u32(s + 20, ptr))
                return std::nullopt;
            if (rva >= va && rva - va < raw)
                return ptr + (rva - va);
        }
        return std::nullopt;
    }

    // Offset field of an entry of the directory at dir: the one with the given id, or the first.
    std::optional<quint64> entry(quint64 dir, std::optional<quint64> id)
    {
        quint64 named, ids;
        if (!f.u16(dir + 12, named) || !f.u16(dir + 14, ids))
            return std::nullopt;
        const quint64 first = id ? named : 0;
        const quint64 end = id ? named + ids : qMin<quint64>(named + ids, 1);
        for (quint64 i = first; i < end; ++i) {
            quint64 name, offset;
            if (!f.u32(dir + 16 + 8 * i, name) || !f.u32(dir + 16 + 8 * i + 4, offset))
                return std::nullopt;
            if (!id || name == *id)
                return offset;
        }
        return std::nullopt;
    }
};

std::optional<BlockLocation> FindInPe(BoundedFile &f)
{
    quint64 peHeader, signature, sectionCount, optionalSize, magic;
    if (!f.u32(0x3C, peHeader) || !f.u32(peHeader, signature) || signature != 0x00004550)
        return std::nullopt;
    const quint64 fileHeader = peHeader + 4;
    const quint64 optional = fileHeader + 20;
    if (!f.u16(fileHeader + 2, sectionCount) || !f.u16(fileHeader + 16, optionalSize) || !f.u16(optional, magic))
        return std::nullopt;

    quint64 countAt, dirsAt;
    if (magic == 0x10B) { // 32-bit
        countAt = 92;
        dirsAt = 96;
    } else if (magic == 0x20B) { // 64-bit
        countAt = 108;
        dirsAt = 112;
    } else {
        return std::nullopt;
    }
    // The resource directory is the third entry and must lie inside the optional header.
    quint64 dirCount, rsrcRva;
    if (dirsAt + 3 * 8 > optionalSize || !f.u32(optional + countAt, dirCount) || dirCount < 3
        || !f.u32(optional + dirsAt + 2 * 8, rsrcRva) || rsrcRva == 0)
        return std::nullopt;

    PeImage pe{f, optional + optionalSize, sectionCount};
    const auto root = pe.fileOffset(rsrcRva);
    if (!root)
        return std::nullopt;

    // Type "version", then its first name, then its first language, which holds the data entry.
    const auto byType = pe.entry(*root, kRtVersion);
    if (!byType || !(*byType & kSubdirectoryBit))
        return std::nullopt;
    const auto byName = pe.entry(*root + (*byType & ~kSubdirectoryBit), std::nullopt);
    if (!byName || !(*byName & kSubdirectoryBit))
        return std::nullopt;
    const auto byLanguage = pe.entry(*root + (*byName & ~kSubdirectoryBit), std::nullopt);
    if (!byLanguage || (*byLanguage & kSubdirectoryBit))
        return std::nullopt;

    quint64 dataRva, dataSize;
    if (!f.u32(*root + *byLanguage, dataRva) || !f.u32(*root + *byLanguage + 4, dataSize))
        return std::nullopt;
    const auto data = pe.fileOffset(dataRva);
    if (!data)
        return std::nullopt;
    return BlockLocation{*data, dataSize};
}

// --- ELF: header, section headers, section names; the block is the named section's contents.

std::optional<BlockLocation> FindInElf(BoundedFile &f)
{
    unsigned char ident[16];
    if (!f.read(0, ident, sizeof ident) || std::memcmp(ident, "\x7f" "ELF", 4) != 0)
        return std::nullopt;
    const bool wide = ident[4] == 2;
    if ((ident[4] != 1 && !wide) || (ident[5] != 1 && ident[5] != 2))
        return std::nullopt;
    f.setBigEndian(ident[5] == 2);

    quint64 tableAt, entrySize, count, namesIndex;
    const bool ok = wide ? f.u64(0x28, tableAt) && f.u16(0x3A, entrySize) && f.u16(0x3C, count) && f.u16(0x3E, namesIndex)
                         : f.u32(0x20, tableAt) && f.u16(0x2E, entrySize) && f.u16(0x30, count) && f.u16(0x32, namesIndex);
    if (!ok || entrySize < (wide ? 64u : 40u) || namesIndex >= count)
        return std::nullopt;

    struct Section {
        quint64 name, type, offset, size;
    };
    auto section = [&](quint64 i) -> std::optional<Section> {
        const quint64 at = tableAt + i * entrySize;
        if (at < tableAt) // the table's offset came from the file: refuse a sum that wrapped
            return std::nullopt;
        Section s{};
        const bool read = wide ? f.u32(at, s.name) && f.u32(at + 4, s.type) && f.u64(at + 24, s.offset) && f.u64(at + 32, s.size)
                               : f.u32(at, s.name) && f.u32(at + 4, s.type) && f.u32(at + 16, s.offset) && f.u32(at + 20, s.size);
        return read ? std::optional(s) : std::nullopt;
    };

    const auto names = section(namesIndex);
    if (!names)
        return std::nullopt;
    constexpr quint64 kNoBits = 8;
    constexpr quint64 wantedLength = sizeof kVersionSectionName; // with its NUL
    for (quint64 i = 0; i < count; ++i) {
        const auto s = section(i);
        if (!s)
            return std::nullopt;
        if (s->type == kNoBits || s->name >= names->size || names->size - s->name < wantedLength)
            continue;
        char name[wantedLength];
        if (names->offset + s->name < names->offset || !f.read(names->offset + s->name, name, wantedLength))
            continue;
        if (std::memcmp(name, kVersionSectionName, wantedLength) == 0)
            return BlockLocation{s->offset, s->size};
    }
    return std::nullopt;
}

} // namespace

std::optional<BlockLocation> FindVersionBlock(QIODevice &file)
{
    BoundedFile f(file);
    char magic[2];
    if (!f.read(0, magic, 2))
        return std::nullopt;
    if (magic[0] == 'M' && magic[1] == 'Z')
        return FindInPe(f);
    return FindInElf(f);
}

} // namespace platform
