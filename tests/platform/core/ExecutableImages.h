#pragma once
// Minimal executables around a version block, built in memory for the tests and fuzz seeds:
// a PE file (32- or 64-bit) with a version resource, and an ELF file (32- or 64-bit, either byte
// order) with the version section.
#include "platform/core/VersionBlock.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace testimg {

enum class Container { Pe32, Pe64, Elf32, Elf64, Elf64BigEndian };

inline QString ContainerName(Container c)
{
    switch (c) {
    case Container::Pe32: return "Pe32";
    case Container::Pe64: return "Pe64";
    case Container::Elf32: return "Elf32";
    case Container::Elf64: return "Elf64";
    case Container::Elf64BigEndian: return "Elf64BigEndian";
    }
    return {};
}

struct Table {
    uint16_t language = 0x0415;
    uint16_t codePage = 0x04E2;
    std::vector<platform::VersionString> strings;
};

// A version block from plain values; the writer needs spans, these vectors hold them.
inline QByteArray Block(const platform::VS_FIXEDFILEINFO &fixed, const std::vector<Table> &tables,
                        const std::vector<uint32_t> &translations, uint16_t fixedLength = platform::kFixedFileInfoSize)
{
    std::vector<platform::VersionStringTable> stringTables;
    for (const Table &t : tables)
        stringTables.push_back({t.language, t.codePage, t.strings});
    platform::VersionBlockContent content;
    content.Fixed = fixed;
    content.FixedLength = fixedLength;
    content.StringTables = stringTables;
    content.Translations = translations;
    return platform::BuildVersionBlock(content);
}

class Bytes {
public:
    explicit Bytes(bool big = false) : big_(big) {}
    QByteArray data;
    qsizetype size() const { return data.size(); }
    void put(quint64 v, int width, qsizetype at = -1)
    {
        if (at < 0)
            at = data.size();
        if (data.size() < at + width)
            data.resize(at + width, '\0');
        for (int i = 0; i < width; ++i)
            data[at + (big_ ? width - 1 - i : i)] = char(v >> (8 * i));
    }
    void pad(qsizetype to) { data.resize(qMax(data.size(), to), '\0'); }
    void align(int n) { pad((data.size() + n - 1) / n * n); }
    void append(const QByteArray &b) { data.append(b); }

private:
    bool big_;
};

// A resource tree holding, when block is set, one version resource (type 16, id 1, language
// 0x0415); without it one icon resource (type 3), so the file has resources but no version.
inline QByteArray Pe(const std::optional<QByteArray> &block, bool wide)
{
    constexpr quint32 kSectionRva = 0x1000, kSectionFile = 0x200;
    const quint32 optionalSize = wide ? 240 : 224;

    // Resource section: three directories of one entry each, a data entry, the data.
    Bytes r;
    auto directory = [&](quint32 id, quint32 offset) {
        r.put(0, 4), r.put(0, 4), r.put(0, 2), r.put(0, 2); // characteristics, time, version
        r.put(0, 2), r.put(1, 2);                           // named entries, id entries
        r.put(id, 4), r.put(offset, 4);
    };
    directory(block ? 16 : 3, 0x80000000u | 24);
    directory(1, 0x80000000u | 48);
    directory(0x0415, 72);
    const QByteArray payload = block.value_or(QByteArray(16, 'i'));
    r.put(kSectionRva + 88, 4), r.put(quint32(payload.size()), 4), r.put(0, 4), r.put(0, 4);
    r.append(payload);
    r.align(0x200);

    Bytes f;
    f.append("MZ");
    f.put(0x40, 4, 0x3C);
    f.append(QByteArray("PE\0\0", 4));
    f.put(wide ? 0x8664 : 0x14C, 2);     // machine
    f.put(1, 2);                          // sections
    f.put(0, 4), f.put(0, 4), f.put(0, 4); // time, symbols
    f.put(optionalSize, 2);
    f.put(0x0102, 2); // executable
    const qsizetype optional = f.size();
    f.put(wide ? 0x20B : 0x10B, 2);
    const qsizetype dirs = optional + (wide ? 112 : 96);
    f.put(16, 4, optional + (wide ? 108 : 92));
    f.put(kSectionRva, 4, dirs + 2 * 8);
    f.put(quint32(r.size()), 4, dirs + 2 * 8 + 4);
    f.pad(optional + optionalSize);
    f.append(QByteArray(".rsrc\0\0\0", 8));
    f.put(quint32(r.size()), 4); // virtual size
    f.put(kSectionRva, 4);
    f.put(quint32(r.size()), 4); // size in the file
    f.put(kSectionFile, 4);
    f.put(0, 4), f.put(0, 4), f.put(0, 2), f.put(0, 2), f.put(0x40000040, 4);
    f.pad(kSectionFile);
    f.append(r.data);
    return f.data;
}

// Sections: the null one, the names, a ".text" stand-in and, when block is set, the version
// section (or, when sectionName is given, a section of that name holding the block).
inline QByteArray Elf(const std::optional<QByteArray> &block, bool wide, bool big,
                      const QByteArray &sectionName = QByteArray(platform::kVersionSectionName))
{
    Bytes f(big);
    const int headerSize = wide ? 64 : 52;
    f.append("\x7f" "ELF");
    f.data.append(char(wide ? 2 : 1)).append(char(big ? 2 : 1)).append(char(1));
    f.pad(16);
    f.put(2, 2), f.put(wide ? 62 : 3, 2), f.put(1, 4); // executable, machine, version
    f.pad(headerSize);

    QByteArray names("\0.shstrtab\0.text\0", 17);
    const quint32 textName = 11, blockName = quint32(names.size());
    names.append(sectionName).append('\0');
    struct Section {
        quint32 name, type;
        quint64 offset, size;
    };
    std::vector<Section> sections{{0, 0, 0, 0}};
    sections.push_back({1, 3, quint64(f.size()), quint64(names.size())});
    f.append(names);
    f.align(4);
    sections.push_back({textName, 1, quint64(f.size()), 4});
    f.append(QByteArray("\x90\x90\x90\xc3", 4));
    if (block) {
        f.align(4);
        sections.push_back({blockName, 1, quint64(f.size()), quint64(block->size())});
        f.append(*block);
    }
    f.align(8);
    const quint64 table = quint64(f.size());
    for (const Section &s : sections) {
        const qsizetype at = f.size();
        f.put(s.name, 4), f.put(s.type, 4);
        if (wide) {
            f.put(0, 8), f.put(0, 8), f.put(s.offset, 8), f.put(s.size, 8);
            f.put(0, 4), f.put(0, 4), f.put(1, 8), f.put(0, 8);
        } else {
            f.put(0, 4), f.put(0, 4), f.put(s.offset, 4), f.put(s.size, 4);
            f.put(0, 4), f.put(0, 4), f.put(1, 4), f.put(0, 4);
        }
        f.pad(at + (wide ? 64 : 40));
    }
    if (wide) {
        f.put(table, 8, 0x28);
        f.put(64, 2, 0x34), f.put(64, 2, 0x3A), f.put(sections.size(), 2, 0x3C), f.put(1, 2, 0x3E);
    } else {
        f.put(table, 4, 0x20);
        f.put(52, 2, 0x28), f.put(40, 2, 0x2E), f.put(sections.size(), 2, 0x30), f.put(1, 2, 0x32);
    }
    return f.data;
}

inline QByteArray Executable(Container c, const std::optional<QByteArray> &block)
{
    switch (c) {
    case Container::Pe32: return Pe(block, false);
    case Container::Pe64: return Pe(block, true);
    case Container::Elf32: return Elf(block, false, false);
    case Container::Elf64: return Elf(block, true, false);
    case Container::Elf64BigEndian: return Elf(block, true, true);
    }
    return {};
}

} // namespace testimg
