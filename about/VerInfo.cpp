/*
 * Loads a file's version block into a buffer and decodes it into numbers and texts. The
 * TVerInfoRes constructor does the loading and checking and throws if a required part is missing;
 * the getters then read through pointers into that buffer. Numbers and flags come from the fixed
 * part, other texts from the string table of the first translation. PodajWersjePliku wraps a
 * reader for callers that want a filled record and a bool instead of exceptions. The data query is
 * shared by all readers and can be swapped with SetVersionDataQuery.
 */
#include "about/VerInfo.h"

#include "platform/core/VersionBlock.h"
#include "platform/core/VersionInfo.h"

#include <QFileInfo>

#include <cstring>
#include <utility>

namespace {

// Indexed by TVerInfoType, so the order must match that enum: viFileVersion is 2 and selects
// "FileVersion".
constexpr std::array<const char16_t *, 10> kKeyNames = {
    u"CompanyName",      u"FileDescription", u"FileVersion", u"InternalName",   u"LegalCopyright",
    u"LegalTrademarks", u"OriginalFilename", u"ProductName", u"ProductVersion", u"Comments",
};

// Word positions inside the fixed part.
enum FixedWord {
    // Positions count 32-bit words, so word 2 begins at byte 8. The rest follow one by one, up to
    // fwFileOS as word 8; inserting a name in between would shift all later ones.
    fwFileVersionMS = 2,
    fwFileVersionLS,
    fwProductVersionMS,
    fwProductVersionLS,
    fwFileFlagsMask,
    fwFileFlags,
    fwFileOS,
};

// Puts the value together byte by byte, low byte first, so neither the host's byte order nor the
// pointer's alignment matters. Bytes 78 56 34 12 give 0x12345678.
uint32_t Read32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

QString VersionText(uint32_t ms, uint32_t ls)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

// Returned by reference so that SetVersionDataQuery can replace the stored function. The static is
// created on first use and is not guarded against a replacement while another thread reads.
TVersionDataQuery &DataQuery()
{
    static TVersionDataQuery query = platform::GetFileVersionInfo;
    return query;
}

} // namespace

// An empty query is replaced by the platform's before it is stored, because calling an empty
// std::function throws.
TVersionDataQuery SetVersionDataQuery(TVersionDataQuery query)
{
    return std::exchange(DataQuery(), query ? std::move(query) : TVersionDataQuery(platform::GetFileVersionInfo));
}

TVerInfoRes::TVerInfoRes(const QString &AFileName) : FFileName(AFileName)
{
    const QString noInfo = QStringLiteral("Niedostępna informacja o wersji.");
    Size = int(platform::GetFileVersionInfoSize(FFileName, &Handle));
    if (Size <= 0)
        throw ENoVerInfoError(noInfo);

    // Sized once and not changed afterwards: TransTable and FixedFileInfoBuf point into this
    // memory, and a reallocation would leave them dangling. A copied reader would point into the
    // original's buffer, which is why copying is deleted.
    RezBuffer.assign(std::size_t(Size), 0);
    // Whatever a failed query left in the buffer is never read.
    if (!DataQuery()(FFileName, Handle, uint32_t(Size), RezBuffer.data()))
        throw EVerInfoError(noInfo);

    const void *value = nullptr;
    uint32_t len = 0;
    // An empty table has no first entry to read, so it counts as missing.
    if (!platform::VerQueryValue(RezBuffer.data(), RezBuffer.size(), QStringLiteral("\\VarFileInfo\\Translation"),
                                 &value, &len)
        || len < 4)
        throw EVerInfoError(QStringLiteral("Brak informacji o wersji językowej."));
    TransTable = static_cast<const uint8_t *>(value);

    if (!platform::VerQueryValue(RezBuffer.data(), RezBuffer.size(), QStringLiteral("\\"), &value, &len)
        || len < platform::kFixedFileInfoSize)
        throw eNoFixeVerInfo(QStringLiteral("Brak informacji \"Fixed File Info\""));
    FixedFileInfoBuf = static_cast<const uint8_t *>(value);

    // Pre-release comes first although its bit is the higher one.
    const uint32_t flags = Fixed(fwFileFlags) & Fixed(fwFileFlagsMask);
    // The table's order is the order of the resulting texts. With all bits valid in the mask,
    // flags 0x21 give "Wersja specjalna" and then "Wersja testowa"; bits not listed here are
    // ignored.
    static const struct {
        uint32_t bit;
        const char *text;
    } kFlags[] = {{0x02, "Pre-release"}, {0x08, "Wersja prywatna"}, {0x20, "Wersja specjalna"}, {0x01, "Wersja testowa"}};
    for (const auto &f : kFlags)
        if (flags & f.bit)
            FFileFlags << QString::fromUtf8(f.text);

    // The narrowing casts keep the low half, so 0x00010002 becomes major 1 and minor 2.
    const uint32_t ms = Fixed(fwFileVersionMS);
    const uint32_t ls = Fixed(fwFileVersionLS);
    FVerInfoVer = {uint16_t(ms >> 16), uint16_t(ms), uint16_t(ls >> 16), uint16_t(ls)};
}

// No range check here: the constructor has made sure the whole fixed part is present, and word
// must stay within it.
uint32_t TVerInfoRes::Fixed(int word) const { return Read32(FixedFileInfoBuf + 4 * word); }

QString TVerInfoRes::GetPreDefKeyString(TVerInfoType AVerKind) const
{
    return GetUserDefKeyString(QString::fromUtf16(kKeyNames[std::size_t(AVerKind)]));
}

QString TVerInfoRes::GetUserDefKeyString(const QString &AKey) const
{
    // The low half is the language and the high half the code page; together they name the string
    // table as eight hex digits. Bytes 15 04 E2 04 read as 0x04E20415 and give "041504E2". Only
    // this name is upper-cased, the key is used as passed.
    const uint32_t translation = Read32(TransTable);
    const QString table = QStringLiteral("%1%2")
                              .arg(translation & 0xFFFF, 4, 16, QLatin1Char('0'))
                              .arg(translation >> 16, 4, 16, QLatin1Char('0'))
                              .toUpper();
    const QString path = QStringLiteral("\\StringFileInfo\\") + table + QLatin1Char('\\') + AKey;
    const void *value = nullptr;
    uint32_t len = 0;
    if (!platform::VerQueryValue(RezBuffer.data(), RezBuffer.size(), path, &value, &len))
        return {};
    // Up to the NUL, but never past the value's recorded length.
    const auto *units = static_cast<const uint8_t *>(value);
    QString text;
    // Here len counts 16-bit units, each stored low byte first, so unit i lies at bytes 2 * i and
    // 2 * i + 1.
    for (uint32_t i = 0; i < len; ++i) {
        const char16_t c = char16_t(units[2 * i] | units[2 * i + 1] << 8);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

QString TVerInfoRes::FileVersion() const { return VersionText(Fixed(fwFileVersionMS), Fixed(fwFileVersionLS)); }

QString TVerInfoRes::ProductVersion() const
{
    return VersionText(Fixed(fwProductVersionMS), Fixed(fwProductVersionLS));
}

// The whole value must match: 0x00040004 finds its own entry, not the one for 0x00040000, and an
// unlisted combination gives the "unknown" text.
QString TVerInfoRes::FileOS() const
{
    static const struct {
        uint32_t os;
        const char *text;
    } kSystems[] = {
        {0x00000001, "Przeznaczony dla 16-bitowych Windows"},
        {0x00000002, "Przeznaczony dla 16-bit Protected Mode"},
        {0x00000003, "Przeznaczony dla 32-bit Protected Mode"},
        {0x00000004, "Przeznaczony dla 32-bitowych Windows"},
        {0x00010000, "Przeznaczony dla MS-DOS"},
        {0x00010001, "Aplikacja DOSowa 16-bitowych Windows"},
        {0x00010004, "Aplikacja DOSowa Win32 API"},
        {0x00020000, "Przeznaczony dla 16-bitowego OS/2"},
        {0x00020002, "Przeznaczona dla 16-bit Protected Mode na 16-bitowym OS/2"},
        {0x00030000, "Przeznaczony dla 32-bitowego OS/2"},
        {0x00030003, "Przeznaczona dla 32-bit Protected Mode na 32-bitowym OS/2"},
        {0x00040000, "Przeznaczony dla Windows NT"},
        {0x00040004, "Przeznaczona dla Win32 API w Windows NT"},
    };
    const uint32_t os = Fixed(fwFileOS);
    for (const auto &s : kSystems)
        if (s.os == os)
            return QString::fromUtf8(s.text);
    return QStringLiteral("Nieznana platforma systemowa");
}

bool PodajWersjePliku(const QString &FileName, TWersjaPliku &Wersja)
{
    const QFileInfo info(FileName);
    if (FileName.isEmpty() || !info.exists() || info.isDir())
        return false;
    try {
        // Cleared before the reader is made, so a constructor that throws leaves no data from an
        // earlier file.
        Wersja = TWersjaPliku();
        const TVerInfoRes reader(FileName);
        Wersja.Znaczniki = reader.FileFlags().join(QStringLiteral(", "));
        Wersja.OS = reader.FileOS();
        // Both versions come from the fixed part's numbers, not from the string entries of the
        // same names, which may differ.
        Wersja.FileVersion = reader.FileVersion();
        Wersja.ProductVersion = reader.ProductVersion();
        // A missing string entry only leaves its field empty; it does not make the call fail.
        Wersja.CompanyName = reader.GetPreDefKeyString(viCompanyName);
        Wersja.FileDescription = reader.GetPreDefKeyString(viFileDescription);
        Wersja.InternalName = reader.GetPreDefKeyString(viInternalName);
        Wersja.LegalCopyright = reader.GetPreDefKeyString(viLegalCopyright);
        Wersja.LegalTrademarks = reader.GetPreDefKeyString(viLegalTrademarks);
        Wersja.OriginalFilename = reader.GetPreDefKeyString(viOriginalFilename);
        Wersja.ProductName = reader.GetPreDefKeyString(viProductName);
        Wersja.Comments = reader.GetPreDefKeyString(viComments);
        const TVerInfoVer v = reader.VerInfoVer();
        Wersja.Ver = {v.wMajor, v.wMinor, v.wRelease, v.wBuild};
        return true;
    } catch (...) {
        return false;
    }
}
