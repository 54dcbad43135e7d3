#include "platform/core/CodePage.h"

#include <QStringDecoder>

#include <iconv.h>
#include <langinfo.h>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

std::mutex g_lock;
QByteArray g_override;
// Whether the code page in force reads the bytes 0-127 as ASCII, as every locale's code set and
// the usual 8-bit code pages do: then ASCII text (host addresses) converts as it stands. -1: not
// known yet.
std::atomic<int> g_asciiAsIs{-1};

QByteArray LocaleCodeset()
{
    QByteArray cs = nl_langinfo(CODESET);
    // The bare C locale reports 7-bit ASCII; a desktop session is UTF-8, so read it as such
    // rather than turning every accented letter into '?'.
    if (cs.isEmpty() || cs == "ANSI_X3.4-1968" || cs == "ASCII")
        return "UTF-8";
    return cs;
}

// Opening a converter costs far more than a short conversion: each thread keeps the ones it
// used, one per direction and code set.
iconv_t Converter(const QByteArray &to, const QByteArray &from)
{
    struct Cached {
        QByteArray to, from;
        iconv_t cd = reinterpret_cast<iconv_t>(-1);
        ~Cached()
        {
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
        }
    };
    thread_local Cached cache[2];
    Cached &slot = cache[to == "UTF-16LE" ? 1 : 0];
    if (slot.to != to || slot.from != from) {
        if (slot.cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(slot.cd);
        slot.cd = iconv_open(to.constData(), from.constData());
        slot.to = to;
        slot.from = from;
    }
    // Start from the initial shift state whatever the last call left.
    if (slot.cd != reinterpret_cast<iconv_t>(-1))
        iconv(slot.cd, nullptr, nullptr, nullptr, nullptr);
    return slot.cd;
}

// Whether the UTF-16LE text at p starts with a high surrogate followed by a low one.
bool IsSurrogatePair(const char *p)
{
    const auto unit = [p](int i) { return uint16_t(uint8_t(p[2 * i]) | uint8_t(p[2 * i + 1]) << 8); };
    return QChar::isHighSurrogate(unit(0)) && QChar::isLowSurrogate(unit(1));
}

// Converts with iconv; an unconvertible input character becomes '?' in the output code set.

QByteArray Convert(const QByteArray &to, const QByteArray &from, const char *in, size_t inLeft,
                   const QByteArray &question, size_t inUnit)
{
    iconv_t cd = Converter(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.resize(qsizetype(inLeft * 4 + 16));
    char *src = const_cast<char *>(in);
    char *dst = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &src, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = size_t(out.size() - used);
            continue;
        }
        // EILSEQ or EINVAL: skip one input unit and emit '?'.
        if (outLeft < size_t(question.size())) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2 + 16);
            dst = out.data() + used;
            outLeft = size_t(out.size() - used);
        }
        memcpy(dst, question.constData(), size_t(question.size()));
        dst += question.size();
        outLeft -= size_t(question.size());
        size_t skip = inLeft < inUnit ? inLeft : inUnit;
        if (inUnit == 2 && inLeft >= 4 && IsSurrogatePair(src))
            skip = 4; // one character, one '?'

        src += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(dst - out.data());
    return out;
}

bool IsAscii(const ushort *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

bool IsAscii(const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (uint8_t(p[i]) >= 0x80)
            return false;
    return true;
}

bool IsUtf8(const QByteArray &cp)
{
    return cp.compare("UTF-8", Qt::CaseInsensitive) == 0 || cp.compare("UTF8", Qt::CaseInsensitive) == 0;
}

bool AsciiAsIs()
{
    const int known = g_asciiAsIs.load(std::memory_order_acquire);
    if (known >= 0)
        return known == 1;
    const QByteArray cp = AnsiCodePage();
    char ascii[127];
    for (int i = 0; i < 127; ++i)
        ascii[i] = char(i + 1);
    const QByteArray u16 = Convert("UTF-16LE", cp, ascii, sizeof ascii, QByteArray("?\0", 2), 1);
    const QByteArray back = Convert(cp, "UTF-16LE", u16.constData(), size_t(u16.size()), "?", 2);
    bool asIs = u16.size() == 2 * qsizetype(sizeof ascii) && back == QByteArray(ascii, sizeof ascii);
    for (int i = 0; asIs && i < 127; ++i)
        asIs = u16[2 * i] == ascii[i] && u16[2 * i + 1] == 0;
    std::lock_guard guard(g_lock);
    // Another code page set meanwhile is for its own first conversion to judge.
    if ((g_override.isEmpty() ? LocaleCodeset() : g_override) == cp)
        g_asciiAsIs.store(asIs ? 1 : 0, std::memory_order_release);
    return asIs;
}

} // namespace

QByteArray AnsiCodePage()
{
    std::lock_guard guard(g_lock);
    return g_override.isEmpty() ? LocaleCodeset() : g_override;
}

void SetAnsiCodePage(const QByteArray &name)
{
    std::lock_guard guard(g_lock);
    g_override = name;
    g_asciiAsIs.store(-1, std::memory_order_release);
}

QByteArray ToAnsi(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (IsAscii(text.utf16(), text.size()) && AsciiAsIs())
        return text.toLatin1();
    const QByteArray cp = AnsiCodePage();
    // Input is UTF-16LE code units; a unit iconv refuses is replaced as a whole.
    return Convert(cp, "UTF-16LE", reinterpret_cast<const char *>(text.utf16()),
                   size_t(text.size()) * 2, "?", 2);
}

bool AnsiCodePageIsUtf8()
{
    return IsUtf8(AnsiCodePage());
}

// Qt's decoder reads UTF-8 far faster than iconv, and both read valid text alike, a leading
// byte-order mark kept. Text with a byte that is not UTF-8 is left to iconv, which makes each
// such byte one '?'.
qsizetype DecodeUtf8(const char *data, qsizetype size, char16_t *out)
{
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QChar *const start = reinterpret_cast<QChar *>(out);
    const QChar *const end = utf8.appendToBuffer(start, QByteArrayView(data, size));
    return utf8.hasError() ? -1 : end - start;
}

QString FromAnsi(const char *data, qsizetype size)
{
    if (size <= 0)
        return {};
    if (IsAscii(data, size) && AsciiAsIs())
        return QString::fromLatin1(data, size);
    const QByteArray cp = AnsiCodePage();
    if (IsUtf8(cp)) {
        QString text(size, Qt::Uninitialized);
        const qsizetype n = DecodeUtf8(data, size, reinterpret_cast<char16_t *>(text.data()));
        if (n >= 0) {
            text.truncate(n);
            return text;
        }
    }
    const QByteArray q("?\0", 2);
    const QByteArray u16 = Convert("UTF-16LE", cp, data, size_t(size), q, 1);
    return QString(reinterpret_cast<const QChar *>(u16.constData()), u16.size() / 2);
}

QString FromAnsi(const QByteArray &bytes)
{
    return FromAnsi(bytes.constData(), bytes.size());
}

} // namespace platform
