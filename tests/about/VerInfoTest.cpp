/*
 * Checks the version reader from file to record. testimg::Block builds a version block from a
 * fixed part, string tables and a translation list, testimg::Executable wraps it in a PE or ELF
 * image, and the fixture writes that to a temporary folder for TVerInfoRes or PodajWersjePliku to
 * read. TVerInfoRes reports failure by exceptions thrown from its constructor, while
 * PodajWersjePliku returns false and fills or clears a TWersjaPliku. Records start out filled with
 * "old" and 7 where a test has to tell a cleared field from one that was never touched. The last
 * test reads the running test program instead of a built image.
 */
#include "about/VerInfo.h"

#include "tests/about/AboutTestUtil.h"
#include "tests/Utf16.h"
#include "tests/platform/core/ExecutableImages.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

namespace {

using testimg::Container;
using platform::VersionLS;
using platform::VersionMS;

// Both word sizes of both formats, because 32-bit and 64-bit headers have different layouts and so
// take different offsets.
constexpr Container kContainers[] = {Container::Pe32, Container::Pe64, Container::Elf32, Container::Elf64};

platform::VS_FIXEDFILEINFO Fixed(uint32_t flags = 0, uint32_t mask = 0x3F, uint32_t os = 4)
{
    platform::VS_FIXEDFILEINFO f;
    f.dwFileVersionMS = f.dwProductVersionMS = VersionMS(1, 0);
    f.dwFileVersionLS = f.dwProductVersionLS = VersionLS(0, 2);
    f.dwFileFlags = flags;
    f.dwFileFlagsMask = mask;
    f.dwFileOS = os;
    return f;
}

// Polish in code page 1250, without "Comments".
const testimg::Table kPolish{0x0415, 0x04E2,
                             {{u"CompanyName", u"Firma Testowa"},
                              {u"FileDescription", u"Opis"},
                              {u"FileVersion", u"9.9.9.9"},
                              {u"InternalName", u"wewn"},
                              {u"LegalCopyright", u"(c) Ktoś"},
                              {u"LegalTrademarks", u"znaki"},
                              {u"OriginalFilename", u"prog.exe"},
                              {u"ProductName", u"Produkt"},
                              {u"ProductVersion", u"1.0.0.0"},
                              {u"PrivateBuild", u"własna"}}};
// Its company differs from the Polish one and it has Comments, which the Polish table lacks, so a
// test can see which table answered.
const testimg::Table kEnglish{0x0409, 0x04B0, {{u"CompanyName", u"Test Company"}, {u"Comments", u"English"}}};

// Owns the folder of built executables, which goes away with each test, and the helpers that fill
// a record and check that it was cleared.
class VerInfo : public ::testing::Test {
protected:
    // Writes an image holding the block and returns its path; std::nullopt gives an executable
    // without a version block. The counter yields exe1, exe2 and so on, so a loop never overwrites
    // the file of an earlier turn. The QFile closes on return, hence the bytes are on disk before
    // a reader opens the path.
    QString exe(Container c, const std::optional<QByteArray> &block)
    {
        const QString path = dir.filePath(QString("exe%1").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testimg::Executable(c, block));
        return path;
    }
    // For tests of the block's content, where the container makes no difference.
    QString exe(const std::optional<QByteArray> &block) { return exe(Container::Elf64, block); }

    // A record with something in every field, to see what a call clears or keeps.
    static TWersjaPliku Filled()
    {
        TWersjaPliku w;
        for (QString *s : {&w.Znaczniki, &w.FileVersion, &w.OS, &w.CompanyName, &w.FileDescription, &w.InternalName,
                           &w.LegalCopyright, &w.LegalTrademarks, &w.OriginalFilename, &w.ProductName,
                           &w.ProductVersion, &w.Comments})
            *s = "old";
        w.Ver = {7, 7, 7, 7};
        return w;
    }
    static void ExpectCleared(const TWersjaPliku &w)
    {
        for (const QString *s : {&w.Znaczniki, &w.FileVersion, &w.OS, &w.CompanyName, &w.FileDescription,
                                 &w.InternalName, &w.LegalCopyright, &w.LegalTrademarks, &w.OriginalFilename,
                                 &w.ProductName, &w.ProductVersion, &w.Comments})
            EXPECT_TRUE(s->isEmpty()) << s->toStdString();
        // The sum is 0 for a cleared version and 28 for the one that Filled sets.
        EXPECT_EQ(w.Ver.Major + w.Ver.Minor + w.Ver.Release + w.Ver.Build, 0);
    }

    QTemporaryDir dir;
    int files = 0;
};

TEST_F(VerInfo, FixedPartWinsOverTheStringTableInEveryContainer)
{
    // A translation is one DWORD with the language in its low word and the code page in its high
    // word. 0x04E20415 therefore means language 0x0415 with code page 0x04E2, the pair that
    // kPolish carries.
    const QByteArray block = testimg::Block(Fixed(), {kPolish}, {0x04E20415});
    for (Container c : kContainers) {
        SCOPED_TRACE(testimg::ContainerName(c).toStdString());
        // Starting from "old" everywhere proves that the empty Znaczniki and Comments below were
        // written by the call.
        TWersjaPliku w = Filled();
        ASSERT_TRUE(PodajWersjePliku(exe(c, block), w));
        EXPECT_EQ(w.FileVersion, "1.0.0.2");
        EXPECT_EQ(w.ProductVersion, "1.0.0.2");
        EXPECT_EQ(w.Ver.Major, 1);
        EXPECT_EQ(w.Ver.Minor, 0);
        EXPECT_EQ(w.Ver.Release, 0);
        EXPECT_EQ(w.Ver.Build, 2);
        EXPECT_EQ(w.OS, "Przeznaczony dla 32-bitowych Windows");
        EXPECT_EQ(w.Znaczniki, "");
        EXPECT_EQ(w.CompanyName, "Firma Testowa");
        EXPECT_EQ(w.FileDescription, "Opis");
        EXPECT_EQ(w.InternalName, "wewn");
        EXPECT_EQ(w.LegalCopyright, QString::fromUtf8("(c) Ktoś"));
        EXPECT_EQ(w.LegalTrademarks, "znaki");
        EXPECT_EQ(w.OriginalFilename, "prog.exe");
        EXPECT_EQ(w.ProductName, "Produkt");
        EXPECT_EQ(w.Comments, ""); // missing from the table: empty, and still a success
    }
}

TEST_F(VerInfo, ReaderAnswersKeysByEnumAndByName)
{
    TVerInfoRes r(exe(testimg::Block(Fixed(), {kPolish}, {0x04E20415})));
    EXPECT_EQ(r.GetPreDefKeyString(viFileVersion), "9.9.9.9");
    EXPECT_EQ(r.GetPreDefKeyString(viProductVersion), "1.0.0.0");
    EXPECT_EQ(r.GetPreDefKeyString(viComments), "");
    EXPECT_EQ(r.GetUserDefKeyString("PrivateBuild"), QString::fromUtf8("własna"));
    EXPECT_EQ(r.GetUserDefKeyString("SpecialBuild"), "");
}

TEST_F(VerInfo, VersionsPrintEachPartUnsigned)
{
    platform::VS_FIXEDFILEINFO f = Fixed();
    // Parts above 32767 catch a signed reading of the 16-bit words, which would print 65535 as -1
    // and 32768 as -32768.
    f.dwFileVersionMS = VersionMS(65535, 10);
    f.dwFileVersionLS = VersionLS(32768, 0);
    // The four product parts all differ, so swapping the words of a DWORD, or the two DWORDs,
    // changes the text.
    f.dwProductVersionMS = VersionMS(2, 3);
    f.dwProductVersionLS = VersionLS(4, 65535);
    TVerInfoRes r(exe(testimg::Block(f, {kPolish}, {0x04E20415})));
    EXPECT_EQ(r.FileVersion(), "65535.10.32768.0");
    EXPECT_EQ(r.ProductVersion(), "2.3.4.65535");
    EXPECT_EQ(r.VerInfoVer().wMajor, 65535);
    EXPECT_EQ(r.VerInfoVer().wRelease, 32768);
}

// Only flags whose bit is also set in the mask count: 0x03 under mask 0x01 leaves 0x01, and under
// mask 0 nothing is left. The text does not follow bit order: 0x02 comes first, then 0x08 and
// 0x20, and 0x01 last. The bits 0x04 and 0x10, together 0x14, add no text even when the mask lets
// them through.
TEST_F(VerInfo, FlagsAreMaskedAndListedPreReleaseFirst)
{
    const struct {
        uint32_t flags, mask;
        const char *text;
    } cases[] = {
        {0x03, 0x3F, "Pre-release, Wersja testowa"},
        {0x3F, 0x3F, "Pre-release, Wersja prywatna, Wersja specjalna, Wersja testowa"}, // patched, inferred: no text
        {0x28, 0x3F, "Wersja prywatna, Wersja specjalna"},
        {0x03, 0x01, "Wersja testowa"},
        {0x02, 0x00, ""},
        {0x14, 0x3F, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TWersjaPliku w;
        ASSERT_TRUE(PodajWersjePliku(exe(testimg::Block(Fixed(c.flags, c.mask), {kPolish}, {0x04E20415})), w));
        EXPECT_EQ(w.Znaczniki, c.text);
    }
}

// The OS value is matched as a whole and not by halves. 0x00040001 joins a high word known from
// 0x00040004 with a low word known from 0x00010001, and still gets the text for an unknown system.
// An unknown value is an answer, not an error.
TEST_F(VerInfo, TargetSystemNeedsAnExactMatch)
{
    const struct {
        uint32_t os;
        const char *text;
    } cases[] = {
        {0x00040004, "Przeznaczona dla Win32 API w Windows NT"},
        {0x00040001, "Nieznana platforma systemowa"}, // NT with 16-bit Windows: not in the table
        {0x00010001, "Aplikacja DOSowa 16-bitowych Windows"},
        {0x00030003, "Przeznaczona dla 32-bit Protected Mode na 32-bitowym OS/2"},
        {0x00000000, "Nieznana platforma systemowa"},
        {0x00080000, "Nieznana platforma systemowa"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TVerInfoRes r(exe(testimg::Block(Fixed(0, 0, c.os), {kPolish}, {0x04E20415})));
        EXPECT_EQ(r.FileOS(), c.text);
    }
}

// The first entry of the translation list picks the table, whatever the order of the tables in the
// block, and there is no fallback for a missing key: with Polish first, Comments stays empty
// although the English table has it. 0x04E40409 has the language of kEnglish but another code
// page, so it matches neither table, and the call still succeeds.
TEST_F(VerInfo, OnlyTheFirstTranslationIsUsed)
{
    const struct {
        std::vector<uint32_t> translations;
        const char *company, *comments;
    } cases[] = {
        {{0x04E20415, 0x04B00409}, "Firma Testowa", ""},
        {{0x04B00409, 0x04E20415}, "Test Company", "English"},
        {{0x04E40409}, "", ""}, // a translation without its table: every text empty
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.company);
        TWersjaPliku w;
        ASSERT_TRUE(PodajWersjePliku(exe(testimg::Block(Fixed(), {kPolish, kEnglish}, c.translations)), w));
        EXPECT_EQ(w.CompanyName, c.company);
        EXPECT_EQ(w.Comments, c.comments);
    }
}

// Each block has to fail in both interfaces: the constructor of TVerInfoRes throws the error type
// for the part that is missing, and PodajWersjePliku turns the same failure into false with an
// emptied record.
TEST_F(VerInfo, UnusableBlocksRaiseTheirErrorAndClearTheRecord)
{
    // The last argument sets the length of the fixed part. The full structure takes 52 bytes, so
    // 51 is the longest that is still too short.
    const auto noFixed = [](uint16_t length) { return testimg::Block(Fixed(), {kPolish}, {0x04E20415}, length); };
    const struct {
        const char *what;
        std::optional<QByteArray> block;
        const char *message;
        // Checked inside the handlers, so that the right message under the wrong type still fails
        // the test.
        int kind; // 0 ENoVerInfoError, 1 EVerInfoError, 2 eNoFixeVerInfo
    } cases[] = {
        {"no version block", std::nullopt, "Niedostępna informacja o wersji.", 0},
        {"no translation table", testimg::Block(Fixed(), {kPolish}, {}), "Brak informacji o wersji językowej.", 1},
        {"fixed part one byte short", noFixed(51), "Brak informacji \"Fixed File Info\"", 2},
        {"no fixed part", noFixed(0), "Brak informacji \"Fixed File Info\"", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (Container container : {Container::Pe32, Container::Elf64}) {
            // Written once and read twice, first by the class and then by the function.
            const QString path = exe(container, c.block);
            try {
                TVerInfoRes r(path);
                ADD_FAILURE() << "no error raised";
            } catch (const ENoVerInfoError &e) {
                EXPECT_EQ(c.kind, 0);
                EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.message));
            } catch (const EVerInfoError &e) {
                EXPECT_EQ(c.kind, 1);
                EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.message));
            } catch (const eNoFixeVerInfo &e) {
                EXPECT_EQ(c.kind, 2);
                EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.message));
            }
            TWersjaPliku w = Filled();
            EXPECT_FALSE(PodajWersjePliku(path, w));
            ExpectCleared(w);
        }
    }
}

// The size query found the block, then the data query failed (the file was replaced or became
// unreadable in between): the reader's error and the cleared record, whatever the failed query
// left in the buffer.
TEST_F(VerInfo, DataQueryFailingAfterTheSizeQueryClearsTheRecord)
{
    const QString path = exe(testimg::Block(Fixed(), {kPolish}, {0x04E20415}));
    // Taken from the platform while nothing is replaced yet; it is the size that both readers are
    // later expected to ask for.
    const uint32_t blockSize = platform::GetFileVersionInfoSize(path, nullptr);
    ASSERT_GT(blockSize, 0u);
    const struct {
        const char *what;
        // Takes the file name, handle, size and buffer, and returns false for failure. The case
        // that copies the whole good block is the telling one: a reader that ignored the result
        // and parsed the buffer would succeed there.
        TVersionDataQuery query;
    } cases[] = {
        {"buffer untouched", [](const QString &, uint32_t, uint32_t, void *) { return false; }},
        {"whole block copied", abouttest::CopiesTheBlockThenFails},
        {"buffer scribbled over", [](const QString &, uint32_t, uint32_t size, void *data) {
             // A reader that walked this buffer in spite of the failure would meet lengths of
             // 0xABAB instead of zeroes.
             std::memset(data, 0xAB, size);
             return false;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Collects the size from each data query: one from TVerInfoRes and one from
        // PodajWersjePliku.
        std::vector<uint32_t> asked;
        // Stands in for the data query during this turn of the loop only, which the successful
        // read after the loop depends on. The lambda holds references to asked and c, so asked is
        // declared before it and outlives it.
        const abouttest::ScopedVersionDataQuery failing(
            [&](const QString &fileName, uint32_t handle, uint32_t size, void *data) {
                asked.push_back(size);
                return c.query(fileName, handle, size, data);
            });
        try {
            TVerInfoRes r(path);
            ADD_FAILURE() << "no error raised";
        } catch (const EVerInfoError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8("Niedostępna informacja o wersji."));
        }
        TWersjaPliku w = Filled();
        EXPECT_FALSE(PodajWersjePliku(path, w));
        ExpectCleared(w);
        // Both readers asked for the whole block that the size query found.
        EXPECT_EQ(asked, std::vector<uint32_t>(2, blockSize));
    }
    // Back to the platform's query, the same file reads.
    TWersjaPliku w;
    EXPECT_TRUE(PodajWersjePliku(path, w));
    EXPECT_EQ(w.FileVersion, "1.0.0.2");
}

// False does not always mean an emptied record: for a file that is not there the old content
// stays, unlike for a file whose block is unusable. TVerInfoRes makes no such difference and
// throws ENoVerInfoError, as it does for a file without a block.
TEST_F(VerInfo, MissingFileLeavesTheRecordAsItWas)
{
    TWersjaPliku w = Filled();
    EXPECT_FALSE(PodajWersjePliku(dir.filePath("no-such-file"), w));
    EXPECT_EQ(w.FileVersion, "old");
    EXPECT_EQ(w.Comments, "old");
    EXPECT_EQ(w.Ver.Build, 7);
    EXPECT_THROW(TVerInfoRes(dir.filePath("no-such-file")), ENoVerInfoError);
}

// A block laid out by hand, byte by byte, not by our writer: each node is its length, its value's
// length, its type (0 binary, 1 text), its UTF-16 key with a NUL, padding to 4 bytes, its value,
// padding to 4 bytes, then its children. The reader must find in it what the layout puts there,
// and the writer must lay out the same content the same way.
TEST_F(VerInfo, ReadsABlockLaidOutByHand)
{
    // Serves for values as well as keys. The NUL is added by hand because fromUtf16 stops in front
    // of it; "Firma" becomes 6 units, 12 bytes.
    const auto key = [](const char16_t *text) { return tests::Utf16(QString::fromUtf16(text) + QChar(0), false); };
    // fromHex skips characters that are not hex digits, so the spaces only group the bytes.
    const auto hex = [](const char *bytes) { return QByteArray::fromHex(bytes); };
    // A node's length covers its children but not the padding after it. The root has 6 bytes of
    // header and 32 of key, 38 in all, padded to 40; its 52-byte value ends at 92, where the first
    // child starts. 92 + 104 + 68 gives 264. Value lengths are in bytes for binary nodes but in
    // UTF-16 units for text. Numbers are little-endian, so "02 00 01 00" is 0x00010002, with major
    // 1 in the high word and minor 2 in the low one.
    const QByteArray block =
        hex("08 01 34 00 00 00") + key(u"VS_VERSION_INFO") + hex("00 00")  // 264 bytes, 52 of value
        + hex("BD 04 EF FE  00 00 01 00"          // signature, structure version
              "02 00 01 00  04 00 03 00"          // file version 1.2.3.4
              "06 00 05 00  08 00 07 00"          // product version 5.6.7.8
              "3F 00 00 00  03 00 00 00"          // flags mask, flags: pre-release and debug
              "04 00 04 00  01 00 00 00"          // Win32 on Windows NT, an application
              "00 00 00 00  00 00 00 00  00 00 00 00") // subtype, date
        + hex("68 00 00 00 01 00") + key(u"StringFileInfo")             // at 92: 104 bytes
        + hex("44 00 00 00 01 00") + key(u"041504E2")                   // at 128: 68 bytes
        + hex("2C 00 06 00 01 00") + key(u"CompanyName") + hex("00 00") // at 152: 44 bytes, 6 units
        + key(u"Firma")
        + hex("44 00 00 00 01 00") + key(u"VarFileInfo") + hex("00 00")  // at 196: 68 bytes
        + hex("24 00 04 00 00 00") + key(u"Translation") + hex("00 00")  // at 228: 36 bytes, 4 of value
        + hex("15 04 E2 04");                                             // Polish, code page 1250
    // A byte too many or too few would shift the nodes behind it, so a slip in the hex stops the
    // test here instead of looking like a reader error.
    ASSERT_EQ(block.size(), 264);

    TWersjaPliku w = Filled();
    ASSERT_TRUE(PodajWersjePliku(exe(block), w));
    EXPECT_EQ(w.FileVersion, "1.2.3.4");
    EXPECT_EQ(w.ProductVersion, "5.6.7.8");
    EXPECT_EQ(QString("%1 %2 %3 %4").arg(w.Ver.Major).arg(w.Ver.Minor).arg(w.Ver.Release).arg(w.Ver.Build), "1 2 3 4");
    EXPECT_EQ(w.Znaczniki, "Pre-release, Wersja testowa");
    EXPECT_EQ(w.OS, "Przeznaczona dla Win32 API w Windows NT");
    EXPECT_EQ(w.CompanyName, "Firma");
    EXPECT_EQ(w.Comments, "");

    // From here on the writer gets the content of the hand-made block, to be compared byte for
    // byte.
    platform::VS_FIXEDFILEINFO fixed = Fixed(0x03, 0x3F, 0x00040004);
    fixed.dwFileVersionMS = VersionMS(1, 2);
    fixed.dwFileVersionLS = VersionLS(3, 4);
    fixed.dwProductVersionMS = VersionMS(5, 6);
    fixed.dwProductVersionLS = VersionLS(7, 8);
    // Fixed does not set the file type, and the bytes above name an application.
    fixed.dwFileType = platform::kFileTypeApp;
    // Compared as spaced hex so that a mismatch prints readable bytes.
    EXPECT_EQ(testimg::Block(fixed, {{0x0415, 0x04E2, {{u"CompanyName", u"Firma"}}}}, {0x04E20415}).toHex(' '),
              block.toHex(' '));
}

// The build bakes a version block into this test program, as it does into the program itself.
TEST(VerInfoOwnExecutable, ReadsTheBlockTheBuildWrote)
{
    TWersjaPliku w;
    ASSERT_TRUE(PodajWersjePliku(QCoreApplication::applicationFilePath(), w));
    EXPECT_EQ(w.FileVersion, "1.0.0.2");
    EXPECT_EQ(w.ProductVersion, "1.0.0.2");
    EXPECT_EQ(w.ProductName, "Norvela");
    EXPECT_EQ(w.InternalName, "tests_about");
    EXPECT_EQ(w.OriginalFilename, "tests_about");
    EXPECT_EQ(w.CompanyName, NORVELA_TEST_MAKER_COMPANY);
    EXPECT_FALSE(w.Comments.isEmpty());
    // The block from the build holds an OS value outside the reader's table, which gives this text
    // while the call still succeeds.
    EXPECT_EQ(w.OS, "Nieznana platforma systemowa");
    // The expected flag text depends on the build type, so the test holds for debug and release
    // builds alike.
    EXPECT_EQ(w.Znaczniki, NORVELA_TEST_DEBUG_BUILD ? "Wersja testowa" : "");
}

} // namespace
