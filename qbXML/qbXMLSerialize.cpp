// Object serialization: an object's Q_PROPERTYs stored as child nodes and read back.
//
// Property kinds and the Qt types that carry them:
//   integer (32-bit)       int, uint, short, ushort, signed char, uchar: decimal text of the
//                          value as a signed 32-bit number (so uint 4294967295 is "-1")
//   64-bit integer         long, ulong, qlonglong, qulonglong: decimal text (signed)
//   character              char (narrow, through the ANSI code page); QChar, char16_t, char32_t (wide)
//   enumeration            Q_ENUM types by member name; bool as "False" / "True"
//   set                    Q_FLAG types: "[A,C]" over the single-bit members
//   floating point         float (7 digits), double (15 digits), "." whatever the locale
//   string                 QString; QByteArray is the 8-bit (ANSI) string
//   variant                QVariant, written as its text, read back as a string
//   object reference       pointers to QObject (a child node holding that object)
//   string list            QStringList properties and QStringListModel objects ("Items" / "i")
// Kinds that C++ and Qt do not have as properties, and that are therefore never met: the
// extended, comp and currency floating types (18, 18 and 19 digits), short strings, method
// pointers (events are plain std::function members, not properties), interfaces, class
// references, records and arrays. Any other property type is neither written nor read.
#include "qbXML/qbXML.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QStringListModel>
#include <QVariant>

#include <cstring>
#include <limits>

namespace {

enum class Kind { None, Int32, Int64, AnsiChar, WideChar, Enum, Bool, Set, Float, String, AnsiString, Variant, Object, Strings };

Kind KindOf(const QMetaProperty &p)
{
    if (p.isFlagType())
        return Kind::Set;
    if (p.isEnumType())
        return Kind::Enum;
    const QMetaType t = p.metaType();
    switch (t.id()) {
    case QMetaType::Bool: return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar: return Kind::Int32;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return Kind::Int64;
    case QMetaType::Char: return Kind::AnsiChar;
    case QMetaType::QChar:
    case QMetaType::Char16:
    case QMetaType::Char32: return Kind::WideChar;
    case QMetaType::Float:
    case QMetaType::Double: return Kind::Float;
    case QMetaType::QString: return Kind::String;
    case QMetaType::QByteArray: return Kind::AnsiString;
    case QMetaType::QVariant: return Kind::Variant;
    case QMetaType::QStringList: return Kind::Strings;
    default: break;
    }
    if (t.flags() & QMetaType::PointerToQObject)
        return Kind::Object;
    return Kind::None;
}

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

// Set members: the single-bit values of the flag, in ascending order.
std::vector<std::pair<qint64, QString>> SetMembers(const QMetaEnum &e)
{
    std::vector<std::pair<qint64, QString>> members;
    for (int i = 0; i < e.keyCount(); ++i) {
        const qint64 v = quint32(e.value(i));
        if (IsSingleBit(v))
            members.emplace_back(v, QString::fromLatin1(e.key(i)));
    }
    std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return members;
}

bool SameAscii(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString TextOf(const QMetaProperty &p, Kind kind, const QVariant &v)
{
    switch (kind) {
    case Kind::Int32: return QString::number(qint32(v.toLongLong()));
    case Kind::Int64: return QString::number(v.toLongLong());
    case Kind::AnsiChar: return platform::FromAnsi(QByteArray(1, v.value<char>()));
    case Kind::WideChar:
        if (p.metaType().id() == QMetaType::Char32) {
            const char32_t c = v.value<char32_t>();
            return QString::fromUcs4(&c, 1);
        }
        if (p.metaType().id() == QMetaType::Char16)
            return QString(QChar(v.value<char16_t>()));
        return QString(v.value<QChar>());
    case Kind::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Enum: {
        const qint64 value = EnumValue(v);
        const char *key = p.enumerator().valueToKey(int(value));
        return key ? QString::fromLatin1(key) : QString::number(value);
    }
    case Kind::Set: {
        const qint64 bits = quint32(EnumValue(v));
        QStringList names;
        for (const auto &[bit, name] : SetMembers(p.enumerator()))
            if (bits & bit)
                names << name;
        return "[" + names.join(',') + "]";
    }
    case Kind::Float:
        return p.metaType().id() == QMetaType::Float ? QString::number(double(v.toFloat()), 'g', 7)
                                                     : QString::number(v.toDouble(), 'g', 15);
    case Kind::String: return v.toString();
    case Kind::AnsiString: return AnsiBytesToText(v.toByteArray());
    case Kind::Variant: return v.toString();
    default: return {};
    }
}

// The property value for a text; an invalid variant leaves the property as it is.
QVariant ValueOf(const QMetaProperty &p, Kind kind, const QString &text)
{
    const QMetaType type = p.metaType();
    switch (kind) {
    case Kind::Int32: {
        const qint64 wide = TextToInt(text, 0);
        const qint32 n = (wide >= std::numeric_limits<qint32>::min() && wide <= std::numeric_limits<qint32>::max())
                             ? qint32(wide)
                             : 0;
        switch (type.id()) {
        case QMetaType::UInt: return QVariant(quint32(n));
        case QMetaType::Short: return QVariant::fromValue(short(n));
        case QMetaType::UShort: return QVariant::fromValue(ushort(n));
        case QMetaType::SChar: return QVariant::fromValue((signed char)(n));
        case QMetaType::UChar: return QVariant::fromValue(uchar(n));
        default: return QVariant(n);
        }
    }
    case Kind::Int64: {
        const qint64 n = TextToInt(text, 0);
        switch (type.id()) {
        case QMetaType::Long: return QVariant::fromValue(long(n));
        case QMetaType::ULong: return QVariant::fromValue(ulong(n));
        case QMetaType::ULongLong: return QVariant(quint64(n));
        default: return QVariant(n);
        }
    }
    case Kind::AnsiChar: {
        const QByteArray b = text.isEmpty() ? QByteArray(1, '\0') : platform::ToAnsi(text.left(1));
        return QVariant::fromValue(b.isEmpty() ? '\0' : b[0]);
    }
    case Kind::WideChar: {
        const QChar c = text.isEmpty() ? QChar(0) : text[0];
        if (type.id() == QMetaType::Char32)
            return QVariant::fromValue(char32_t(text.isEmpty() ? 0 : text.toUcs4().value(0)));
        if (type.id() == QMetaType::Char16)
            return QVariant::fromValue(char16_t(c.unicode()));
        return QVariant::fromValue(c);
    }
    case Kind::Bool:
        if (SameAscii(text, QStringLiteral("True")))
            return QVariant(true);
        if (SameAscii(text, QStringLiteral("False")))
            return QVariant(false);
        return {};
    case Kind::Enum: {
        const QMetaEnum e = p.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            if (SameAscii(text, QString::fromLatin1(e.key(i))))
                return EnumVariant(type, e.value(i));
        return {};
    }
    case Kind::Set: {
        static const QRegularExpression separators(QStringLiteral("[ ,\\[\\]]+"));
        const auto members = SetMembers(p.enumerator());
        qint64 bits = 0;
        for (const QString &word : text.split(separators, Qt::SkipEmptyParts))
            for (const auto &[bit, name] : members)
                if (SameAscii(word, name))
                    bits |= bit;
        return EnumVariant(type, bits);
    }
    case Kind::Float: {
        const QLocale loc;
        QString t = text;
        t.replace(QChar('.'), loc.decimalPoint());
        bool ok = false;
        const double d = loc.toDouble(t, &ok);
        if (!ok)
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return type.id() == QMetaType::Float ? QVariant(float(d)) : QVariant(d);
    }
    case Kind::String: return QVariant(text);
    case Kind::AnsiString: return QVariant(TextToAnsiBytes(text));
    case Kind::Variant: return QVariant(text);
    default: return {};
    }
}

} // namespace

void TqbXMLNode::WriteObject(QObject *obj)
{
    if (!obj)
        return;
    if (auto *list = qobject_cast<QStringListModel *>(obj)) {
        WriteStrings(list->stringList());
        return;
    }
    if (auto *storage = qobject_cast<TqbXMLStorageObject *>(obj)) {
        storage->SaveToXMLNode(this);
        if (!storage->StorePropertiesInXML())
            return;
    }
    const QMetaObject *mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const Kind kind = KindOf(p);
        if (kind == Kind::None || !p.isReadable())
            continue;
        TqbXMLNode *child = NodeByName(QString::fromLatin1(p.name()), true, nNormal, false);
        const QVariant v = p.read(obj);
        if (kind == Kind::Object)
            child->WriteObject(v.value<QObject *>());
        else if (kind == Kind::Strings)
            child->WriteStrings(v.toStringList());
        else
            child->SetValue(TextOf(p, kind, v));
    }
}

void TqbXMLNode::ReadObject(QObject *obj)
{
    if (!obj)
        return;
    if (auto *list = qobject_cast<QStringListModel *>(obj)) {
        QStringList ss = list->stringList();
        ReadStrings(ss);
        list->setStringList(ss);
        return;
    }
    if (auto *storage = qobject_cast<TqbXMLStorageObject *>(obj)) {
        storage->LoadFromXMLNode(this);
        if (!storage->StorePropertiesInXML())
            return;
    }
    const QMetaObject *mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const Kind kind = KindOf(p);
        if (kind == Kind::None)
            continue;
        TqbXMLNode *child = NodeByName(QString::fromLatin1(p.name()), false, nNormal, false);
        if (!child)
            continue;
        if (kind == Kind::Object) {
            child->ReadObject(p.read(obj).value<QObject *>());
            continue;
        }
        if (!p.isWritable())
            continue;
        if (kind == Kind::Strings) {
            QStringList ss = p.read(obj).toStringList();
            child->ReadStrings(ss);
            p.write(obj, ss);
            continue;
        }
        const QVariant v = ValueOf(p, kind, child->Value());
        if (v.isValid())
            p.write(obj, v);
    }
}

void TqbXMLNode::WriteStrings(const QStringList &ss)
{
    TqbXMLNode *items = Nodes(QStringLiteral("Items"));
    for (const QString &s : ss)
        items->Append(QStringLiteral("i"), s, nNormal);
}

void TqbXMLNode::ReadStrings(QStringList &ss)
{
    TqbXMLNode *items = Nodes(QStringLiteral("Items"));
    ss.reserve(ss.size() + items->Count());
    for (const auto &c : items->FChildNodeList)
        ss.append(c->Value());
}
