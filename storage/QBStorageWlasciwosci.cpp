// Persisting chosen published properties of the owner's components ("Component.Property" lines
// of Wlasciwosci) through Qt's reflection.
//
// The property kinds of the stored format and what stands for each here:
// - integer (32-bit ordinal): int, uint, short, ushort, long, ulong, signed and unsigned char
//   (QMetaType::SChar/UChar are numbers in Qt); decimal text, a text that is no number gives 0.
// - 8-bit character: char; one character through the ANSI code page, an empty text gives 0.
// - enumeration and Boolean: Q_ENUM properties and bool; the identifier ("True", "alClient"),
//   read back without regard to case; an unknown identifier leaves the property.
// - floating point: float (7 significant digits) and double/qreal (15); always with "." and read
//   with the locale's separator put in its place; a text that is no number raises a conversion
//   error. C++ and Qt have no published extended, comp or currency kinds.
// - strings: QString; QByteArray as 8-bit text through the ANSI code page.
// - set: Q_FLAG properties; "[a,b]" with the identifiers of the single-bit members in ascending
//   bit order, read by the set reader.
// - wide character: QChar and char16_t; one character.
// - variant: QVariant; its text form, read back as a string variant.
// - 64-bit integer: qlonglong and qulonglong.
// Anything else (fonts, colours, sizes and rectangles, lists, object pointers) is neither written
// nor read.
#include "storage/QBStorage.h"

#include "qbXML/qbXML.h"

#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

enum class Rodzaj { Brak, Calkowita, Znak8, Wyliczenie, Logiczna, Zmiennoprzecinkowa, Tekst, Tekst8, Zbior, ZnakW,
                    Wariant, Calkowita64 };

Rodzaj RodzajWlasciwosci(const QMetaProperty &p)
{
    if (p.isFlagType())
        return Rodzaj::Zbior;
    if (p.isEnumType())
        return Rodzaj::Wyliczenie;
    switch (p.metaType().id()) {
    case QMetaType::Bool: return Rodzaj::Logiczna;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar: return Rodzaj::Calkowita;
    case QMetaType::Char: return Rodzaj::Znak8;
    case QMetaType::Float:
    case QMetaType::Double: return Rodzaj::Zmiennoprzecinkowa;
    case QMetaType::QString: return Rodzaj::Tekst;
    case QMetaType::QByteArray: return Rodzaj::Tekst8;
    case QMetaType::QChar:
    case QMetaType::Char16: return Rodzaj::ZnakW;
    case QMetaType::QVariant: return Rodzaj::Wariant;
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return Rodzaj::Calkowita64;
    default: return Rodzaj::Brak;
    }
}

// The integer inside an enumeration or flags value, whatever its storage size and signedness.
qint64 WartoscCalkowita(const QVariant &v)
{
    const qsizetype rozmiar = v.metaType().sizeOf();
    const bool bezZnaku = v.metaType().flags() & QMetaType::IsUnsignedEnumeration;
    const void *d = v.constData();
    switch (rozmiar) {
    case 1: { quint8 x; std::memcpy(&x, d, 1); return bezZnaku ? qint64(x) : qint64(qint8(x)); }
    case 2: { quint16 x; std::memcpy(&x, d, 2); return bezZnaku ? qint64(x) : qint64(qint16(x)); }
    case 8: { qint64 x; std::memcpy(&x, d, 8); return x; }
    default: { quint32 x; std::memcpy(&x, d, 4); return bezZnaku ? qint64(x) : qint64(qint32(x)); }
    }
}

QVariant ZCalkowitej(QMetaType typ, qint64 wartosc)
{
    QVariant v(typ);
    void *dane = v.data();
    switch (typ.sizeOf()) {
    case 1: *static_cast<qint8 *>(dane) = static_cast<qint8>(wartosc); break;
    case 2: *static_cast<qint16 *>(dane) = static_cast<qint16>(wartosc); break;
    case 8: *static_cast<qint64 *>(dane) = wartosc; break;
    default: *static_cast<qint32 *>(dane) = static_cast<qint32>(wartosc); break;
    }
    return v;
}

// The general float format with at most `cyfr` significant digits: fixed unless the exponent is
// too large or too small, then for example 1.5E20 or 1E-7.
QString ZmiennoNaTekst(double v, int cyfr)
{
    QString t = QString::number(v, 'g', cyfr);
    const qsizetype e = t.indexOf(QLatin1Char('e'));
    if (e < 0)
        return t;
    QString wykladnik = t.mid(e + 1);
    const bool ujemny = wykladnik.startsWith(QLatin1Char('-'));
    wykladnik.remove(0, 1);
    while (wykladnik.size() > 1 && wykladnik.startsWith(QLatin1Char('0')))
        wykladnik.remove(0, 1);
    return t.left(e) + QLatin1Char('E') + (ujemny ? QStringLiteral("-") : QString()) + wykladnik;
}

double TekstNaZmienno(const QString &tekst)
{
    QLocale lokalny;
    lokalny.setNumberOptions(lokalny.numberOptions() | QLocale::RejectGroupSeparator);
    QString t = tekst;
    const qsizetype kropka = t.indexOf(QLatin1Char('.'));
    if (kropka >= 0)
        t.replace(kropka, 1, lokalny.decimalPoint());
    bool ok = false;
    const double v = lokalny.toDouble(t, &ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(tekst));
    return v;
}

QString ZbiorNaTekst(const QMetaEnum &e, qint64 wartosc)
{
    QStringList czlonkowie;
    for (int bit = 0; bit < 32; ++bit) {
        const int maska = int(1u << bit);
        if (!(wartosc & maska))
            continue;
        for (int i = 0; i < e.keyCount(); ++i)
            if (e.value(i) == maska) {
                czlonkowie << QString::fromLatin1(e.key(i));
                break;
            }
    }
    return QLatin1Char('[') + czlonkowie.join(QLatin1Char(',')) + QLatin1Char(']');
}

qint64 TekstNaZbior(const QMetaEnum &e, const QString &tekst)
{
    static const QRegularExpression separatory(QStringLiteral("[ ,\\[\\]]+"));
    qint64 wynik = 0;
    for (const QString &slowo : tekst.split(separatory, Qt::SkipEmptyParts))
        for (int i = 0; i < e.keyCount(); ++i)
            if (QString::fromLatin1(e.key(i)).compare(slowo, Qt::CaseInsensitive) == 0) {
                wynik |= quint32(e.value(i));
                break;
            }
    return wynik;
}

// The identifiers of an enumeration from its lowest value to its highest.
std::optional<int> IdentyfikatorNaWartosc(const QMetaEnum &e, const QString &tekst)
{
    std::vector<std::pair<int, QString>> pary;
    for (int i = 0; i < e.keyCount(); ++i)
        pary.emplace_back(e.value(i), QString::fromLatin1(e.key(i)));
    std::stable_sort(pary.begin(), pary.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[wartosc, nazwa] : pary)
        if (nazwa.compare(tekst, Qt::CaseInsensitive) == 0)
            return wartosc;
    return std::nullopt;
}

// The property's value as stored text; nothing for kinds that are not stored and for texts that
// come out empty where only strings may be empty.
std::optional<QString> WlasciwoscNaTekst(const QObject *o, const QMetaProperty &p)
{
    const QVariant v = p.read(o);
    QString t;
    switch (RodzajWlasciwosci(p)) {
    case Rodzaj::Brak: return std::nullopt;
    case Rodzaj::Calkowita:
    case Rodzaj::Calkowita64: t = v.toString(); break;
    case Rodzaj::Znak8: t = platform::FromAnsi(QByteArray(1, v.value<char>())); break;
    case Rodzaj::Logiczna: t = v.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
    case Rodzaj::Wyliczenie: t = QString::fromLatin1(p.enumerator().valueToKey(int(WartoscCalkowita(v)))); break;
    case Rodzaj::Zmiennoprzecinkowa:
        t = ZmiennoNaTekst(v.toDouble(), p.metaType().id() == QMetaType::Float ? 7 : 15);
        break;
    case Rodzaj::Tekst: return v.toString();
    case Rodzaj::Tekst8: return AnsiBytesToText(v.toByteArray());
    case Rodzaj::Zbior: t = ZbiorNaTekst(p.enumerator(), WartoscCalkowita(v)); break;
    case Rodzaj::ZnakW: t = QString(QChar(v.value<QChar>())); break;
    case Rodzaj::Wariant: t = v.value<QVariant>().toString(); break;
    }
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

void TekstNaWlasciwosc(QObject *o, const QMetaProperty &p, const QString &t)
{
    switch (RodzajWlasciwosci(p)) {
    case Rodzaj::Brak: return;
    case Rodzaj::Calkowita: {
        bool ok = false;
        const qint64 v = t.toLongLong(&ok);
        QVariant w(ok ? v : 0);
        w.convert(p.metaType());
        p.write(o, w);
        return;
    }
    case Rodzaj::Calkowita64: {
        bool ok = false;
        QVariant w = p.metaType().id() == QMetaType::ULongLong ? QVariant(t.toULongLong(&ok)) : QVariant(t.toLongLong(&ok));
        if (!ok)
            w = QVariant(0);
        w.convert(p.metaType());
        p.write(o, w);
        return;
    }
    case Rodzaj::Znak8: {
        const QByteArray b = platform::ToAnsi(t);
        p.write(o, QVariant::fromValue(b.isEmpty() ? char(0) : b[0]));
        return;
    }
    case Rodzaj::Logiczna:
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            p.write(o, false);
        else if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            p.write(o, true);
        return;
    case Rodzaj::Wyliczenie:
        if (const std::optional<int> v = IdentyfikatorNaWartosc(p.enumerator(), t))
            p.write(o, ZCalkowitej(p.metaType(), *v));
        return;
    case Rodzaj::Zmiennoprzecinkowa: {
        QVariant w(TekstNaZmienno(t));
        w.convert(p.metaType());
        p.write(o, w);
        return;
    }
    case Rodzaj::Tekst: p.write(o, t); return;
    case Rodzaj::Tekst8: p.write(o, TextToAnsiBytes(t)); return;
    case Rodzaj::Zbior: p.write(o, ZCalkowitej(p.metaType(), TekstNaZbior(p.enumerator(), t))); return;
    case Rodzaj::ZnakW: {
        QVariant w = QVariant::fromValue(t.isEmpty() ? QChar() : t[0]);
        w.convert(p.metaType());
        p.write(o, w);
        return;
    }
    case Rodzaj::Wariant: p.write(o, QVariant::fromValue(QVariant(t))); return;
    }
}

struct Cel {
    QObject *komponent = nullptr;
    QMetaProperty wlasciwosc;
};

// Finds the component (among everything the owner holds, depth first in creation order) and its
// property, both by name without regard to case.
std::optional<Cel> Znajdz(QObject *wlasciciel, const QString &wpis)
{
    const qsizetype kropka = wpis.indexOf(QLatin1Char('.'));
    if (!wlasciciel || kropka <= 0 || kropka == wpis.size() - 1)
        return std::nullopt;
    const QString nazwaKomponentu = wpis.left(kropka), nazwaWlasciwosci = wpis.mid(kropka + 1);
    for (QObject *k : wlasciciel->findChildren<QObject *>()) {
        if (k->objectName().compare(nazwaKomponentu, Qt::CaseInsensitive) != 0)
            continue;
        const QMetaObject *mo = k->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (QString::fromLatin1(p.name()).compare(nazwaWlasciwosci, Qt::CaseInsensitive) == 0)
                return Cel{k, p};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void TQBStorage::ZapiszWlasciwosci(void *Plik)
{
    for (const QString &wpis : FWlasciwosci) {
        const std::optional<Cel> cel = Znajdz(parent(), wpis);
        if (!cel)
            continue;
        if (const std::optional<QString> tekst = WlasciwoscNaTekst(cel->komponent, cel->wlasciwosc))
            ZapiszWartosc(Plik, cel->komponent->objectName() + QLatin1Char('.') + QString::fromLatin1(cel->wlasciwosc.name()),
                          *tekst);
    }
}

void TQBStorage::CzytajWlasciwosci(void *Plik)
{
    for (const QString &wpis : FWlasciwosci) {
        QString tekst;
        if (!CzytajWartosc(Plik, wpis, tekst))
            continue;
        if (const std::optional<Cel> cel = Znajdz(parent(), wpis))
            TekstNaWlasciwosc(cel->komponent, cel->wlasciwosc, tekst);
    }
}
