// A Q_PROPERTY's value as text and back: one converter for object serialization and for the
// storage component's remembered properties, with the few rules where they differ passed in.
//
// Which C++ and Qt types are handled, and how:
//   integers        int, uint, short, ushort, signed char, uchar (32-bit kinds) and long, ulong,
//                   qlonglong, qulonglong (64-bit kinds): decimal text; a text that is no number
//                   in range gives 0. Whether unsigned values are written as the signed value of
//                   their size is a rule.
//   char            one character through the ANSI code page; an empty text gives character 0
//   QChar, char16_t, char32_t   one character; an empty text gives character 0
//   bool            "True" / "False", read without regard to case; other texts leave the property
//   Q_ENUM          the member's name, matched without regard to case from the lowest value to
//                   the highest; a text that names no member leaves the property
//   Q_FLAG          "[a,b]": the single-bit members present, by ascending bit; read word by word
//                   (separators blank , [ ]), each word that names a member adds its bits
//   float, double   the general format with 7 and 15 significant digits ("1.5", "1E-7") and "."
//                   whatever the locale; read with the locale's separator put in the first "."'s
//                   place, and a text that is no number throws platform::EConvertError
//   QString         the text
//   QByteArray      8-bit text through the ANSI code page (see AnsiBytesToText)
//   QVariant        its text form; read back as a string variant
// Object pointers and string lists are not text: the caller stores them as child nodes or not at
// all. Every other type is neither written nor read.
#include "qbXML/qbXML.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Enumerations and flags of any size and signedness, as a number.
qint64 EnumValue(const QVariant &v)
{
    const qsizetype size = v.metaType().sizeOf();
    const bool isUnsigned = v.metaType().flags() & QMetaType::IsUnsignedEnumeration;
    const void *d = v.constData();
    switch (size) {
    case 1: { quint8 x; std::memcpy(&x, d, 1); return isUnsigned ? qint64(x) : qint64(qint8(x)); }
    case 2: { quint16 x; std::memcpy(&x, d, 2); return isUnsigned ? qint64(x) : qint64(qint16(x)); }
    case 4: { quint32 x; std::memcpy(&x, d, 4); return isUnsigned ? qint64(x) : qint64(qint32(x)); }
    case 8: { qint64 x; std::memcpy(&x, d, 8); return x; }
    default: return 0;
    }
}

QVariant EnumVariant(QMetaType type, qint64 value)
{
    char raw[8];
    switch (type.sizeOf()) {
    case 1: { const qint8 x = qint8(value); std::memcpy(raw, &x, 1); break; }
    case 2: { const qint16 x = qint16(value); std::memcpy(raw, &x, 2); break; }
    case 4: { const qint32 x = qint32(value); std::memcpy(raw, &x, 4); break; }
    case 8: std::memcpy(raw, &value, 8); break;
    default: return {};
    }
    return QVariant(type, raw);
}

bool IsSingleBit(qint64 v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

bool SameAscii(const QString &a, const char *b)
{
    return a.compare(QLatin1StringView(b), Qt::CaseInsensitive) == 0;
}

QString SetToText(const QMetaEnum &e, qint64 value)
{
    const quint32 bits = quint32(value);
    QStringList names;
    for (int bit = 0; bit < 32; ++bit) {
        const quint32 mask = 1u << bit;
        if (!(bits & mask))
            continue;
        for (int i = 0; i < e.keyCount(); ++i)
            if (quint32(e.value(i)) == mask && IsSingleBit(mask)) {
                names << QString::fromLatin1(e.key(i));
                break;
            }
    }
    return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
}

qint64 TextToSet(const QMetaEnum &e, const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[ ,\\[\\]]+"));
    qint64 bits = 0;
    for (const QString &word : text.split(separators, Qt::SkipEmptyParts))
        for (int i = 0; i < e.keyCount(); ++i)
            if (SameAscii(word, e.key(i))) {
                bits |= quint32(e.value(i));
                break;
            }
    return bits;
}

// The member named by the text, looked for from the lowest value to the highest.
std::optional<int> EnumMember(const QMetaEnum &e, const QString &text)
{
    std::vector<std::pair<int, const char *>> members;
    for (int i = 0; i < e.keyCount(); ++i)
        members.emplace_back(e.value(i), e.key(i));
    std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[value, name] : members)
        if (SameAscii(text, name))
            return value;
    return std::nullopt;
}

// The general float format with at most `digits` significant digits: fixed unless the exponent is
// too large or too small, then for example 1.5E20 or 1E-7.
QString FloatToText(double v, int digits)
{
    QString t = QString::number(v, 'g', digits);
    const qsizetype e = t.indexOf(QLatin1Char('e'));
    if (e < 0)
        return t;
    QString exponent = t.mid(e + 1);
    const bool negative = exponent.startsWith(QLatin1Char('-'));
    exponent.remove(0, 1);
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return t.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
}

double TextToFloat(const QString &text)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    QString t = text;
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    if (point >= 0)
        t.replace(point, 1, locale.decimalPoint());
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

bool IsUnsignedInteger(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// A property value of an integer type from a number, cut to the type's size.
QVariant IntegerVariant(QMetaType type, qint64 n)
{
    QVariant v(n);
    v.convert(type);
    return v;
}

QString IntegerToText(const QVariant &v, bool is32, const TqbXMLPropertyTextRules &rules)
{
    if (rules.FUnsignedAsSigned)
        return QString::number(is32 ? qint64(qint32(v.toLongLong())) : v.toLongLong());
    return IsUnsignedInteger(v.metaType()) ? QString::number(v.toULongLong()) : QString::number(v.toLongLong());
}

QVariant TextToInteger(QMetaType type, const QString &text, bool is32, const TqbXMLPropertyTextRules &rules)
{
    if (!rules.FUnsignedAsSigned && type.id() == QMetaType::ULongLong) {
        bool ok = false;
        const qulonglong u = text.toULongLong(&ok);
        return QVariant(ok ? u : 0ULL);
    }
    qint64 n = TextToInt(text, 0);
    if (rules.FUnsignedAsSigned && is32 &&
        (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max()))
        n = 0;
    return IntegerVariant(type, n);
}

} // namespace

TqbXMLPropertyKind qbXMLPropertyKind(const QMetaProperty &p)
{
    using K = TqbXMLPropertyKind;
    if (p.isFlagType())
        return K::Set;
    if (p.isEnumType())
        return K::Enum;
    const QMetaType t = p.metaType();
    switch (t.id()) {
    case QMetaType::Bool: return K::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar: return K::Int32;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return K::Int64;
    case QMetaType::Char: return K::AnsiChar;
    case QMetaType::QChar:
    case QMetaType::Char16:
    case QMetaType::Char32: return K::WideChar;
    case QMetaType::Float:
    case QMetaType::Double: return K::Float;
    case QMetaType::QString: return K::String;
    case QMetaType::QByteArray: return K::AnsiString;
    case QMetaType::QVariant: return K::Variant;
    case QMetaType::QStringList: return K::Strings;
    default: break;
    }
    if (t.flags() & QMetaType::PointerToQObject)
        return K::Object;
    return K::None;
}

std::optional<QString> PropertyToText(const QObject *obj, const QMetaProperty &p, const TqbXMLPropertyTextRules &rules)
{
    using K = TqbXMLPropertyKind;
    const K kind = qbXMLPropertyKind(p);
    if (kind == K::None || kind == K::Object || kind == K::Strings || !p.isReadable())
        return std::nullopt;
    const QVariant v = p.read(obj);
    QString t;
    switch (kind) {
    case K::Int32:
    case K::Int64: t = IntegerToText(v, kind == K::Int32, rules); break;
    case K::AnsiChar: t = platform::FromAnsi(QByteArray(1, v.value<char>())); break;
    case K::WideChar:
        if (p.metaType().id() == QMetaType::Char32) {
            const char32_t c = v.value<char32_t>();
            t = QString::fromUcs4(&c, 1);
        } else if (p.metaType().id() == QMetaType::Char16) {
            t = QString(QChar(v.value<char16_t>()));
        } else {
            t = QString(v.value<QChar>());
        }
        break;
    case K::Bool: t = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
    case K::Enum: t = QString::fromLatin1(p.enumerator().valueToKey(int(EnumValue(v)))); break;
    case K::Set: t = SetToText(p.enumerator(), EnumValue(v)); break;
    case K::Float: t = FloatToText(v.toDouble(), p.metaType().id() == QMetaType::Float ? 7 : 15); break;
    case K::String: return v.toString();
    case K::AnsiString: return AnsiBytesToText(v.toByteArray());
    case K::Variant: t = v.toString(); break;
    default: return std::nullopt;
    }
    if (t.isEmpty() && rules.FEmptyOnlyForStrings)
        return std::nullopt;
    return t;
}

bool TextToProperty(QObject *obj, const QMetaProperty &p, const QString &text, const TqbXMLPropertyTextRules &rules)
{
    using K = TqbXMLPropertyKind;
    const K kind = qbXMLPropertyKind(p);
    const QMetaType type = p.metaType();
    QVariant v;
    switch (kind) {
    case K::Int32:
    case K::Int64: v = TextToInteger(type, text, kind == K::Int32, rules); break;
    case K::AnsiChar: {
        const QByteArray b = platform::ToAnsi(text);
        v = QVariant::fromValue(b.isEmpty() ? char(0) : b[0]);
        break;
    }
    case K::WideChar:
        if (type.id() == QMetaType::Char32)
            v = QVariant::fromValue(char32_t(text.isEmpty() ? 0 : text.toUcs4().value(0)));
        else if (type.id() == QMetaType::Char16)
            v = QVariant::fromValue(char16_t(text.isEmpty() ? 0 : text[0].unicode()));
        else
            v = QVariant::fromValue(text.isEmpty() ? QChar(0) : text[0]);
        break;
    case K::Bool:
        if (SameAscii(text, "True"))
            v = QVariant(true);
        else if (SameAscii(text, "False"))
            v = QVariant(false);
        break;
    case K::Enum:
        if (const std::optional<int> member = EnumMember(p.enumerator(), text))
            v = EnumVariant(type, *member);
        break;
    case K::Set: v = EnumVariant(type, TextToSet(p.enumerator(), text)); break;
    case K::Float: {
        const double d = TextToFloat(text);
        v = type.id() == QMetaType::Float ? QVariant(float(d)) : QVariant(d);
        break;
    }
    case K::String: v = QVariant(text); break;
    case K::AnsiString: v = QVariant(TextToAnsiBytes(text)); break;
    case K::Variant: v = QVariant(text); break;
    default: break;
    }
    if (!v.isValid() || !p.isWritable())
        return false;
    return p.write(obj, v);
}
