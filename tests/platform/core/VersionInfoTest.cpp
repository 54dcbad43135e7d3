/*
 * Tests the lookup of a version block in executable files and the queries inside such a block.
 * Images of several PE and ELF kinds are built in memory around one sample block and written to a
 * temporary folder; the reader must return exactly that block, or size zero for files that lack it
 * or are damaged. The query tests skip the files and work on the block's bytes, first intact and
 * then with single fields overwritten at known offsets.
 */
#include "platform/core/VersionInfo.h"

#include "tests/platform/core/ExecutableImages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using testimg::Container;

// Builds the block that the other tests share. The language 0x0415 and code page 0x04E2 together
// form the table key "041504E2", and the translation value 0x04E20415 holds the same pair with the
// language in its low half.
QByteArray SampleBlock()
{
    platform::VS_FIXEDFILEINFO fixed;
    fixed.dwFileVersionMS = platform::VersionMS(1, 0);
    fixed.dwFileVersionLS = platform::VersionLS(0, 2);
    fixed.dwFileOS = 4;
    return testimg::Block(fixed, {{0x0415, 0x04E2, {{u"CompanyName", u"Firma"}, {u"Comments", u"Zażółć"}}}},
                          {0x04E20415});
}

class VersionInfoFile : public ::testing::Test {
protected:
    // Writes the bytes and returns the full path. The default name is reused, and opening for
    // writing truncates, so each call without a name replaces the previous image.
    QString write(const QByteArray &bytes, const QString &name = "exe")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static uint32_t size(const QString &path)
    {
        // Starts at a nonzero value so that the check below proves the function sets the handle to
        // 0, also when it finds no block.
        uint32_t handle = 7;
        const uint32_t n = platform::GetFileVersionInfoSize(path, &handle);
        EXPECT_EQ(handle, 0u);
        return n;
    }
    QTemporaryDir dir;
};

TEST_F(VersionInfoFile, FindsTheBlockInEveryContainer)
{
    const QByteArray block = SampleBlock();
    for (Container c : {Container::Pe32, Container::Pe64, Container::Elf32, Container::Elf64, Container::Elf64BigEndian}) {
        SCOPED_TRACE(testimg::ContainerName(c).toStdString());
        const QString path = write(testimg::Executable(c, block));
        ASSERT_EQ(size(path), uint32_t(block.size()));
        // The buffer has exactly the reported size, so the comparison covers the whole block, byte
        // for byte.
        QByteArray copy(block.size(), '\0');
        ASSERT_TRUE(platform::GetFileVersionInfo(path, 0, uint32_t(copy.size()), copy.data()));
        EXPECT_EQ(copy, block);
    }
}

TEST_F(VersionInfoFile, FilesWithoutABlockHaveSizeZero)
{
    const QByteArray block = SampleBlock();
    QDir(dir.path()).mkdir("folder");
    // The two ELF names differ from the section name by one character at the end, so comparing
    // only a prefix, or only the shorter length, would wrongly accept one of them.
    const struct {
        const char *what;
        QString path;
    } cases[] = {
        {"missing file", dir.filePath("none")},
        {"folder", dir.filePath("folder")},
        {"empty name", QString()},
        {"empty file", write({}, "empty")},
        {"text file", write("just some text\n", "text")},
        {"bare MZ", write("MZ", "mz")},
        {"PE with other resources", write(testimg::Pe(std::nullopt, false), "pe")},
        {"ELF without the section", write(testimg::Elf(std::nullopt, true, false), "elf")},
        {"ELF section name longer", write(testimg::Elf(block, true, false, ".norvela.version2"), "elf2")},
        {"ELF section name shorter", write(testimg::Elf(block, true, false, ".norvela.versio"), "elf3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(size(c.path), 0u);
        char buffer[64];
        EXPECT_FALSE(platform::GetFileVersionInfo(c.path, 0, sizeof buffer, buffer));
    }
}

// Each damage is applied to a good file; none may be read as a block (or crash the reader).
TEST_F(VersionInfoFile, DamagedContainersAreRefused)
{
    const QByteArray block = SampleBlock();
    // These use memcpy because a field may lie at any alignment. The value is stored in the host's
    // byte order, which on a little-endian host matches the images used here; no case takes the
    // big-endian one.
    auto put32 = [](QByteArray &b, qsizetype at, quint32 v) { std::memcpy(b.data() + at, &v, 4); };
    auto put16 = [](QByteArray &b, qsizetype at, quint16 v) { std::memcpy(b.data() + at, &v, 2); };
    // PE offsets follow the image layout: the optional header is at 0x58 and the resource data at
    // 0x200. Three directories of 24 bytes each put the data entry at 72, and its 16 bytes put the
    // block at 88. The cut therefore leaves 0x200 + 88 + 20 bytes, only 20 of them from the block.
    // In the loop case, 0x80000018 marks a subdirectory at offset 24, the very directory that
    // holds the entry.
    const struct {
        const char *what;
        Container container;
        std::function<void(QByteArray &)> damage;
    } cases[] = {
        {"PE cut inside the block", Container::Pe32, [](QByteArray &b) { b.chop(b.size() - 0x200 - 88 - 20); }},
        {"PE header beyond the end", Container::Pe32, [&](QByteArray &b) { put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"PE unknown optional header", Container::Pe64, [&](QByteArray &b) { put16(b, 0x58, 0x999); }},
        {"PE resources outside every section", Container::Pe32, [&](QByteArray &b) { put32(b, 0x58 + 96 + 16, 0x9000); }},
        {"PE subdirectory loops to itself", Container::Pe64, [&](QByteArray &b) { put32(b, 0x200 + 24 + 20, 0x80000018u); }},
        {"PE section raw data beyond the end", Container::Pe32, [&](QByteArray &b) { put32(b, 0x58 + 224 + 20, 0x7FFFFFF0u); }},
        {"block longer than its resource", Container::Pe32, [&](QByteArray &b) { put32(b, 0x200 + 72 + 4, 10); }},
        {"ELF names index out of range", Container::Elf64, [&](QByteArray &b) { put16(b, 0x3E, 9); }},
        {"ELF section table beyond the end", Container::Elf64, [&](QByteArray &b) { put32(b, 0x28, 0x7FFFFFF0u); }},
        {"ELF many sections, short table", Container::Elf64, [&](QByteArray &b) { put16(b, 0x3C, 0xFFFF); put16(b, 0x3E, 0xFFF0); }},
        {"ELF entry size too small", Container::Elf32, [&](QByteArray &b) { put16(b, 0x2E, 8); }},
        {"ELF unknown class", Container::Elf64, [](QByteArray &b) { b[4] = 7; }},
        {"ELF section past the end", Container::Elf64, [](QByteArray &b) {
             // A 64-bit section header takes 64 bytes and the last one ends the file; its offset
             // field is at byte 24. Pointing it at the last byte leaves one byte for the section.
             const quint64 section = quint64(b.size()) - 64, offset = quint64(b.size()) - 1;
             std::memcpy(b.data() + section + 24, &offset, 8);
         }},
        {"ELF section smaller than the block", Container::Elf32, [](QByteArray &b) {
             // A 32-bit section header takes 40 bytes, with the size at byte 20. Ten bytes cannot
             // hold the length that the block itself states.
             const quint32 size = 10;
             std::memcpy(b.data() + b.size() - 40 + 20, &size, 4);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a fresh image, so damage never adds up across cases.
        QByteArray bytes = testimg::Executable(c.container, block);
        c.damage(bytes);
        EXPECT_EQ(size(write(bytes)), 0u);
    }
}

TEST_F(VersionInfoFile, DataQueryCopiesNoMoreThanAsked)
{
    const QByteArray block = SampleBlock();
    const QString path = write(testimg::Executable(Container::Elf64, block));
    // The filler shows where copying stopped: after a request for 40 bytes, everything from byte
    // 40 on must still be '#'.
    QByteArray buffer(block.size(), '#');
    ASSERT_TRUE(platform::GetFileVersionInfo(path, 0, 40, buffer.data()));
    EXPECT_EQ(buffer.left(40), block.left(40));
    EXPECT_EQ(buffer.mid(40), QByteArray(block.size() - 40, '#'));
    // A short request is normally a partial copy, but 5 bytes are refused.
    EXPECT_FALSE(platform::GetFileVersionInfo(path, 0, 5, buffer.data()));
}

// --- lookups inside a block

struct Found {
    bool ok = false;
    std::vector<uint8_t> bytes; // the value's bytes, copied
    // Counts bytes for the fixed part and the translations, but UTF-16 units including the NUL for
    // texts.
    uint32_t len = 0;
};

// Queries a block held in a buffer of exactly its size, so that a read past it is caught.
Found Query(const QByteArray &block, const QString &path)
{
    std::vector<uint8_t> exact(block.begin(), block.end());
    const void *value = nullptr;
    Found r;
    r.ok = platform::VerQueryValue(exact.data(), exact.size(), path, &value, &r.len);
    if (r.ok) {
        const auto *p = static_cast<const uint8_t *>(value);
        EXPECT_GE(p, exact.data());
        EXPECT_LE(p, exact.data() + exact.size());
        // Copied because the buffer that value points into is destroyed on return. Texts need two
        // bytes per unit, so "Firma" with length 6 gives 12 bytes; the prefix test ignores case as
        // the lookup does.
        r.bytes.assign(p, p + (path.startsWith("\\StringFileInfo", Qt::CaseInsensitive) ? 2 * r.len : r.len));
        EXPECT_LE(p + r.bytes.size(), exact.data() + exact.size());
    }
    return r;
}

TEST(VersionQuery, FindsFixedPartTranslationsAndTexts)
{
    const QByteArray block = SampleBlock();
    const Found fixed = Query(block, "\\");
    ASSERT_TRUE(fixed.ok);
    ASSERT_EQ(fixed.len, 52u);
    // The 52 bytes are 13 words. Word 2 is the high version half, 1.0 as 0x00010000, word 3 the
    // low half, 0.2 as 0x00000002, and word 8 the OS value set in SampleBlock.
    uint32_t words[13];
    std::memcpy(words, fixed.bytes.data(), 52);
    EXPECT_EQ(words[0], 0xFEEF04BDu);
    EXPECT_EQ(words[2], 0x00010000u);
    EXPECT_EQ(words[3], 0x00000002u);
    EXPECT_EQ(words[8], 4u);

    const Found translation = Query(block, "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation.ok);
    ASSERT_EQ(translation.len, 4u);
    EXPECT_EQ(translation.bytes, (std::vector<uint8_t>{0x15, 0x04, 0xE2, 0x04}));

    // Keys compare without regard to case; the length counts the NUL.
    const Found text = Query(block, "\\stringfileinfo\\041504e2\\COMMENTS");
    ASSERT_TRUE(text.ok);
    ASSERT_EQ(text.len, 7u);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(text.bytes.data())), QString::fromUtf8("Zażółć"));

    // One path for each way to miss: an unknown text, an unknown table, an unknown variable, and a
    // step below a text, which has no children.
    for (const char *missing : {"\\StringFileInfo\\041504E2\\ProductName", "\\StringFileInfo\\040904B0\\Comments",
                                "\\VarFileInfo\\Nothing", "\\StringFileInfo\\041504E2\\Comments\\Deeper"})
        EXPECT_FALSE(Query(block, missing).ok) << missing;
}

// Hostile blocks: each damage is written into a good block; a lookup may fail or find a value,
// but what it returns lies inside the block (Query checks, AddressSanitizer watches).
TEST(VersionQuery, DamagedBlocksStayInsideTheirBytes)
{
    const QByteArray good = SampleBlock();
    // Offsets in the sample: root key ends at 38, fixed part 40..92, "StringFileInfo" at 92,
    // its table at 128, the first string node at 152.
    ASSERT_EQ(good.mid(92 + 6, 2), QByteArray("S\0", 2));
    // Returns a changed copy. A node begins with its length, and the length of its value follows
    // at offset 2, hence the + 2 in some cases.
    auto with16 = [&](qsizetype at, quint16 v) {
        QByteArray b = good;
        std::memcpy(b.data() + at, &v, 2);
        return b;
    };
    const struct {
        const char *what;
        QByteArray block;
        const char *path;
        // An overlong value length still counts as found, because the lookup keeps the value
        // within its node. A bad node length is a miss: zero would never advance the walk past the
        // node, and 6 + 8 bytes end the key after four characters, before its NUL.
        bool found;
    } cases[] = {
        {"root longer than the buffer", with16(0, quint16(good.size() + 4)), "\\", false},
        {"root shorter than a header", with16(0, 4), "\\", false},
        {"root fixed part claims 4000 bytes", with16(2, 4000), "\\", true},
        {"child longer than its parent", with16(92, 0xFFF0), "\\StringFileInfo\\041504E2\\CompanyName", false},
        {"child of length zero", with16(92, 0), "\\VarFileInfo\\Translation", false},
        {"text claims more than its node", with16(152 + 2, 0x7FFF), "\\StringFileInfo\\041504E2\\CompanyName", true},
        {"key without its NUL", with16(152, 6 + 8), "\\StringFileInfo\\041504E2\\CompanyName", false},
        {"cut in the middle", good.left(good.size() / 2), "\\StringFileInfo\\041504E2\\Comments", false},
        {"only a header", good.left(6), "\\", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Found r = Query(c.block, c.path);
        EXPECT_EQ(r.ok, c.found);
    }
    EXPECT_FALSE(platform::VerQueryValue(nullptr, 0, "\\", nullptr, nullptr));
}

} // namespace
