#pragma once
// The binary version block and its writer. A block is a tree of nodes; each node is
//   u16 length (node with its children), u16 value length, u16 type (0 binary, 1 text),
//   UTF-16 key with its NUL, padding to 4 bytes, the value, padding to 4 bytes, the children
// with the root "VS_VERSION_INFO" holding the fixed part, "StringFileInfo" (one table per
// language and code page, key "041504E2" for language 0x0415 and code page 0x04E2) and
// "VarFileInfo\Translation". All numbers little-endian. The writer is constexpr so that the
// build can bake the program's own block into a section of the executable.
#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Fixed part of a version block: 52 bytes of little-endian 32-bit words in this order.
struct VS_FIXEDFILEINFO {
    uint32_t dwSignature = 0xFEEF04BD;
    uint32_t dwStrucVersion = 0x00010000;
    uint32_t dwFileVersionMS = 0;
    uint32_t dwFileVersionLS = 0;
    uint32_t dwProductVersionMS = 0;
    uint32_t dwProductVersionLS = 0;
    uint32_t dwFileFlagsMask = 0;
    uint32_t dwFileFlags = 0;
    uint32_t dwFileOS = 0;
    uint32_t dwFileType = 0;
    uint32_t dwFileSubtype = 0;
    uint32_t dwFileDateMS = 0;
    uint32_t dwFileDateLS = 0;
};
inline constexpr std::size_t kFixedFileInfoSize = 13 * 4;
static_assert(sizeof(VS_FIXEDFILEINFO) == kFixedFileInfoSize);

// Target-system value that marks a block written for this platform (no value of the other
// platform's table uses this high word).
inline constexpr uint32_t kFileOsLinux = 0x00080000;
// File type of an application.
inline constexpr uint32_t kFileTypeApp = 1;

// Name of the ELF section that carries the block of our own executables.
inline constexpr char kVersionSectionName[] = ".norvela.version";

constexpr uint32_t VersionMS(uint16_t major, uint16_t minor) { return uint32_t(major) << 16 | minor; }
constexpr uint32_t VersionLS(uint16_t release, uint16_t build) { return uint32_t(release) << 16 | build; }

struct VersionString {
    std::u16string_view Key;
    std::u16string_view Value;
};

struct VersionStringTable {
    uint16_t Language = 0;
    uint16_t CodePage = 0;
    std::span<const VersionString> Strings;
};

struct VersionBlockContent {
    VS_FIXEDFILEINFO Fixed;
    // Bytes of the fixed part written; fewer than 52 make a block with a truncated fixed part.
    uint16_t FixedLength = kFixedFileInfoSize;
    std::span<const VersionStringTable> StringTables;
    // Language in the low and code page in the high 16 bits; empty: no "VarFileInfo" at all.
    std::span<const uint32_t> Translations;
};

namespace detail {

struct CountingOut {
    std::size_t n = 0;
    constexpr std::size_t size() const { return n; }
    constexpr void put(uint8_t) { ++n; }
    constexpr void patch16(std::size_t, uint16_t) {}
};

template <std::size_t N>
struct ArrayOut {
    std::array<uint8_t, N> bytes{};
    std::size_t n = 0;
    constexpr std::size_t size() const { return n; }
    constexpr void put(uint8_t b) { bytes[n++] = b; }
    constexpr void patch16(std::size_t at, uint16_t v)
    {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
};

template <class Out>
constexpr void Put16(Out &o, uint16_t v)
{
    o.put(uint8_t(v));
    o.put(uint8_t(v >> 8));
}

template <class Out>
constexpr void Put32(Out &o, uint32_t v)
{
    Put16(o, uint16_t(v));
    Put16(o, uint16_t(v >> 16));
}

template <class Out>
constexpr void Align4(Out &o)
{
    while (o.size() % 4)
        o.put(0);
}

template <class Out>
constexpr std::size_t BeginNode(Out &o, std::u16string_view key, uint16_t valueLength, uint16_t type)
{
    Align4(o);
    const std::size_t start = o.size();
    Put16(o, 0); // patched by EndNode
    Put16(o, valueLength);
    Put16(o, type);
    for (char16_t c : key)
        Put16(o, c);
    Put16(o, 0);
    Align4(o);
    return start;
}

template <class Out>
constexpr void EndNode(Out &o, std::size_t start)
{
    // A length beyond 16 bits cannot be stored; VersionBlockSize lets callers refuse it first.
    o.patch16(start, uint16_t(o.size() - start));
}

constexpr std::array<char16_t, 8> TableKey(uint16_t language, uint16_t codePage)
{
    constexpr char16_t hex[] = u"0123456789ABCDEF";
    const uint32_t v = uint32_t(language) << 16 | codePage;
    std::array<char16_t, 8> key{};
    for (int i = 0; i < 8; ++i)
        key[i] = hex[(v >> (28 - 4 * i)) & 0xF];
    return key;
}

template <class Out>
constexpr void WriteFixed(Out &o, const VS_FIXEDFILEINFO &f, std::size_t length)
{
    const uint32_t words[] = {f.dwSignature,     f.dwStrucVersion,    f.dwFileVersionMS,    f.dwFileVersionLS,
                              f.dwProductVersionMS, f.dwProductVersionLS, f.dwFileFlagsMask, f.dwFileFlags,
                              f.dwFileOS,        f.dwFileType,        f.dwFileSubtype,      f.dwFileDateMS,
                              f.dwFileDateLS};
    for (std::size_t i = 0; i < length; ++i)
        o.put(i < kFixedFileInfoSize ? uint8_t(words[i / 4] >> (8 * (i % 4))) : 0);
}

template <class Out>
constexpr void WriteVersionBlock(Out &o, const VersionBlockContent &content)
{
    const std::size_t root = BeginNode(o, u"VS_VERSION_INFO", content.FixedLength, 0);
    WriteFixed(o, content.Fixed, content.FixedLength);
    if (!content.StringTables.empty()) {
        const std::size_t sfi = BeginNode(o, u"StringFileInfo", 0, 1);
        for (const VersionStringTable &t : content.StringTables) {
            const auto key = TableKey(t.Language, t.CodePage);
            const std::size_t table = BeginNode(o, std::u16string_view(key.data(), key.size()), 0, 1);
            for (const VersionString &s : t.Strings) {
                const std::size_t str = BeginNode(o, s.Key, uint16_t(s.Value.size() + 1), 1);
                for (char16_t c : s.Value)
                    Put16(o, c);
                Put16(o, 0);
                EndNode(o, str);
            }
            EndNode(o, table);
        }
        EndNode(o, sfi);
    }
    if (!content.Translations.empty()) {
        const std::size_t vfi = BeginNode(o, u"VarFileInfo", 0, 1);
        const std::size_t tr = BeginNode(o, u"Translation", uint16_t(4 * content.Translations.size()), 0);
        for (uint32_t t : content.Translations)
            Put32(o, t);
        EndNode(o, tr);
        EndNode(o, vfi);
    }
    EndNode(o, root);
}

} // namespace detail

// Size in bytes of the block written from these settings; above 65535 it cannot be written.
constexpr std::size_t VersionBlockSize(const VersionBlockContent &content)
{
    detail::CountingOut o;
    detail::WriteVersionBlock(o, content);
    return o.size();
}

template <std::size_t N>
constexpr std::array<uint8_t, N> VersionBlockArray(const VersionBlockContent &content)
{
    detail::ArrayOut<N> o;
    detail::WriteVersionBlock(o, content);
    return o.bytes;
}

// The block at run time; empty when it would not fit the 16-bit length.
QByteArray BuildVersionBlock(const VersionBlockContent &content);

} // namespace platform
