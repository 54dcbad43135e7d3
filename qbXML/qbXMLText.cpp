// Escaping, typed values and the case-insensitive helpers of the XML library.
#include "qbXML/qbXML.h"
#include "qbXML/qbXMLPrivate.h"
#include "platform/core/CodePage.h"

#include <QChar>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Does the upper-cased text at s match the pattern p (already upper case)?
inline bool MatchesqbXMLUpperChar(const char16_t *s, qsizetype left, QLatin1StringView p)
{
    // This check comes first so that the loop stays inside the text. An entity cut off by the end
    // of the text is no match.
    if (left < p.size())
        return false;
    for (qsizetype i = 0; i < p.size(); ++i)
        if (qbXMLUpperChar(s[i]) != char16_t(p[i].unicode()))
            return false;
    return true;
}

} // namespace

// Maps unit by unit, so the result is exactly as long as the input and an index into one is valid
// in the other. ReplaceNoCase depends on that.
QString qbXMLUpperCase(QStringView s)
{
    QString r(s.size(), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(r.data());
    const char16_t *p = s.utf16();
    for (qsizetype i = 0; i < s.size(); ++i)
        d[i] = qbXMLUpperChar(p[i]);
    return r;
}

bool qbXMLSameText(QStringView a, QStringView b)
{
    // Folding keeps the length, so texts of different length cannot be equal and the loop may
    // index both with i.
    if (a.size() != b.size())
        return false;
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    for (qsizetype i = 0; i < a.size(); ++i)
        if (x[i] != y[i] && qbXMLUpperChar(x[i]) != qbXMLUpperChar(y[i]))
            return false;
    return true;
}

// Matches are found in upper-cased copies, but the kept parts are cut from Text, so their case
// survives. Replaced text is not searched again: "aaa" with Find "aa" and Repl "b" gives "ba".
QString ReplaceNoCase(const QString &Text, const QString &Find, const QString &Repl)
{
    // An empty Find would match without moving i, and the loop would not end.
    if (Find.isEmpty() || Find.size() > Text.size())
        return Text;
    const QString ut = qbXMLUpperCase(Text);
    const QString uf = qbXMLUpperCase(Find);
    QString out;
    qsizetype from = 0;
    const qsizetype last = Text.size() - Find.size();
    for (qsizetype i = 0; i <= last;) {
        if (QStringView(ut).sliced(i, uf.size()) == uf) {
            out += QStringView(Text).sliced(from, i - from);
            out += Repl;
            i += uf.size();
            from = i;
        } else {
            ++i;
        }
    }
    // A match at index 0 already moves from to the length of Find, so 0 here means that nothing
    // was found.
    if (from == 0)
        return Text;
    out += QStringView(Text).sliced(from);
    return out;
}

// A text with nothing to escape is returned as it is, without building a copy. Control characters
// become decimal references, a tab for example "&#9;"; unit 0 is passed through unescaped.
QString EscapeText(const QString &v)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(v.utf16());
    const qsizetype n = v.size();
    qsizetype i = 0;
    auto needs = [](char16_t c) {
        return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || (c >= 1 && c <= 31);
    };
    while (i < n && !needs(p[i]))
        ++i;
    if (i == n)
        return v;
    QString out;
    out.reserve(n + 16);
    out.append(QStringView(p, i));
    for (; i < n; ++i) {
        const char16_t c = p[i];
        switch (c) {
        case '&': out.append(QLatin1StringView("&amp;")); break;
        case '<': out.append(QLatin1StringView("&lt;")); break;
        case '>': out.append(QLatin1StringView("&gt;")); break;
        case '"': out.append(QLatin1StringView("&quot;")); break;
        case '\'': out.append(QLatin1StringView("&apos;")); break;
        default:
            if (c >= 1 && c <= 31) {
                out.append(QLatin1StringView("&#"));
                out.append(QString::number(int(c)));
                out.append(QChar(';'));
            } else {
                out.append(QChar(c));
            }
        }
    }
    return out;
}

// One left-to-right pass gives what the successive replace passes give: every recognised entity
// starts with "&" and ends with ";" with neither inside, so occurrences never overlap, and no
// decoded character is part of an entity that a later pass would look for.
QString UnescapeText(const QString &t)
{
    const qsizetype first = t.indexOf(QChar('&'));
    if (first < 0)
        return t;
    const char16_t *p = reinterpret_cast<const char16_t *>(t.utf16());
    const qsizetype n = t.size();
    QString out;
    out.reserve(n);
    out.append(QStringView(p, first));
    // Runs parallel to upperNames: both lists must keep the same order, since one index serves
    // both.
    static const char16_t decoded[] = {'&', '<', '>', '"', '\''};
    for (qsizetype i = first; i < n;) {
        const char16_t c = p[i];
        if (c != '&') {
            out.append(QChar(c));
            ++i;
            continue;
        }
        bool done = false;
        // Named entities, compared upper-cased.
        static const QLatin1StringView upperNames[] = {QLatin1StringView("&AMP;"), QLatin1StringView("&LT;"),
                                                       QLatin1StringView("&GT;"), QLatin1StringView("&QUOT;"),
                                                       QLatin1StringView("&APOS;")};
        for (int e = 0; e < 5; ++e) {
            if (MatchesqbXMLUpperChar(p + i, n - i, upperNames[e])) {
                out.append(QChar(decoded[e]));
                // Skipping the whole entity keeps the decoded character out of further matching,
                // so "&amp;lt;" gives "&lt;" and not "<".
                i += upperNames[e].size();
                done = true;
                break;
            }
        }
        if (done)
            continue;
        // &#N; for N in 1..31, written without leading zeros.
        if (i + 3 < n && p[i + 1] == '#' && p[i + 2] >= '1' && p[i + 2] <= '9') {
            int code = p[i + 2] - '0';
            // The condition above guarantees that this index is inside the text; after a second
            // digit j may equal n, hence the new test below.
            qsizetype j = i + 3;
            if (p[j] >= '0' && p[j] <= '9') {
                code = code * 10 + (p[j] - '0');
                ++j;
            }
            // "&#31;" gives character 31. "&#32;" is over the limit and "&#100;" has a third digit
            // where ";" must stand, so both stay as text.
            if (j < n && p[j] == ';' && code <= 31) {
                out.append(QChar(char16_t(code)));
                i = j + 1;
                continue;
            }
        }
        // An ampersand that starts no known entity is kept, and the scan goes on right behind it:
        // "&&lt;" gives "&<".
        out.append(QChar(c));
        ++i;
    }
    return out;
}

bool TextToBool(const QString &text, bool df)
{
    // "FALSE" is the longest word accepted, so a longer text need not be upper-cased. Blanks are
    // not trimmed: " T" gives df.
    if (text.size() > 5)
        return df;
    const QString u = qbXMLUpperCase(text);
    if (u == QLatin1StringView("T") || u == QLatin1StringView("TRUE"))
        return true;
    if (u == QLatin1StringView("F") || u == QLatin1StringView("FALSE"))
        return false;
    return df;
}

QString BoolToText(bool v)
{
    return v ? QStringLiteral("T") : QStringLiteral("F");
}

// The whole text must be an optional sign and decimal digits. A blank, another character or a
// value out of range gives df, not a partial number.
qint64 TextToInt(const QString &text, qint64 df)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) {
        neg = p[i] == '-';
        ++i;
    }
    // Covers the empty text as well as a sign standing alone.
    if (i == n)
        return df;
    // Accumulate as a negative number so that the most negative value fits.
    qint64 acc = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (c < '0' || c > '9')
            return df;
        const int d = c - '0';
        // Tests before multiplying, as signed overflow is undefined. With acc at
        // -922337203685477580, a next digit 8 gives exactly the minimum and passes; for 9 the
        // limit is -922337203685477579 and df is returned.
        if (acc < (std::numeric_limits<qint64>::min() + d) / 10)
            return df;
        acc = acc * 10 - d;
    }
    if (!neg) {
        // 9223372036854775808 without a minus has no positive qint64, and negating the minimum
        // would overflow.
        if (acc == std::numeric_limits<qint64>::min())
            return df;
        return -acc;
    }
    return acc;
}

QString IntToText(qint64 v)
{
    return QString::number(v);
}

// Numbers are written and read with C digits and signs; only the decimal separator is the
// locale's. A locale's whole number format (native digits, bidi marks, U+2212 as the minus) would
// make a value that another locale, or even the same one, cannot read back.
double TextToExtended(const QString &text, double df)
{
    const QString sep = QLocale().decimalPoint();
    QString t = text;
    if (sep != QLatin1StringView("."))
        t.replace(sep, QLatin1StringView("."));
    // A comma counts as a decimal separator in every locale, not as grouping: "1,5" gives 1.5,
    // while "1,234.5" turns into "1.234.5" and gives df.
    t.replace(QChar(','), QChar('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(t, &ok);
    return ok ? v : df;
}

QString ExtendedToText(double v)
{
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 is written as 0.3; a double that needs
    // more digits does not come back bit for bit.
    QString t = QString::number(v, 'g', 15);
    const QString sep = QLocale().decimalPoint();
    if (sep != QLatin1StringView("."))
        t.replace(QChar('.'), sep);
    return t;
}

namespace {
const QLatin1StringView kHexPrefix("hex:");
} // namespace

// Plain text is used only if converting it back gives the same bytes; otherwise they are stored as
// hex digits. Bytes that themselves read "hex:41" are also stored that way, as "hex:6865783a3431",
// or TextToAnsiBytes would turn them into "A".
QString AnsiBytesToText(const QByteArray &bytes)
{
    const QString text = platform::FromAnsi(bytes);
    if (!text.startsWith(kHexPrefix) && platform::ToAnsi(text) == bytes)
        return text;
    return kHexPrefix + QString::fromLatin1(bytes.toHex());
}

QByteArray TextToAnsiBytes(const QString &text)
{
    if (text.startsWith(kHexPrefix)) {
        const QStringView hex = QStringView(text).sliced(kHexPrefix.size());
        // QByteArray::fromHex skips invalid characters, so the digits are checked first. "hex:4g"
        // or an odd number of digits is converted as ordinary text; the prefix alone gives no
        // bytes.
        const bool isHex = hex.size() % 2 == 0 && std::all_of(hex.begin(), hex.end(), [](QChar c) {
            return (c >= QChar('0') && c <= QChar('9')) || (c >= QChar('a') && c <= QChar('f')) ||
                   (c >= QChar('A') && c <= QChar('F'));
        });
        if (isHex)
            return QByteArray::fromHex(hex.toLatin1());
    }
    return platform::ToAnsi(text);
}
