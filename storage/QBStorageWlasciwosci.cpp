// The storage component's remembered properties: each "Component.Property" line of Wlasciwosci
// names a property of one of the owner's components, whose text (from the shared property
// converter under its remembered-property rules) is stored under that name and read back.
#include "storage/QBStorage.h"

#include "qbXML/qbXML.h"

#include <QMetaProperty>
#include <optional>

namespace {

struct Cel {
    QObject *komponent = nullptr;
    QMetaProperty metaProperty;
};

// Finds the component (among everything the owner holds, depth first in creation order) and its
// property, both by name without regard to case.
std::optional<Cel> FindTarget(QObject *owner, const QString &entry)
{
    const qsizetype kropka = entry.indexOf(QLatin1Char('.'));
    if (!owner || kropka <= 0 || kropka == entry.size() - 1)
        return std::nullopt;
    const QString componentName = entry.left(kropka), propertyName = entry.mid(kropka + 1);
    for (QObject *k : owner->findChildren<QObject *>()) {
        if (k->objectName().compare(componentName, Qt::CaseInsensitive) != 0)
            continue;
        const QMetaObject *mo = k->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (QString::fromLatin1(p.name()).compare(propertyName, Qt::CaseInsensitive) == 0)
                return Cel{k, p};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void TQBStorage::WriteProperties(void *Plik)
{
    for (const QString &entry : FWlasciwosci) {
        const std::optional<Cel> cel = FindTarget(parent(), entry);
        if (!cel)
            continue;
        if (const std::optional<QString> tekst = PropertyToText(cel->komponent, cel->metaProperty, qbXMLRememberedPropertyRules))
            ZapiszWartosc(Plik, cel->komponent->objectName() + QLatin1Char('.') + QString::fromLatin1(cel->metaProperty.name()),
                          *tekst);
    }
}

void TQBStorage::ReadProperties(void *Plik)
{
    for (const QString &entry : FWlasciwosci) {
        QString tekst;
        if (!CzytajWartosc(Plik, entry, tekst))
            continue;
        if (const std::optional<Cel> cel = FindTarget(parent(), entry))
            TextToProperty(cel->komponent, cel->metaProperty, tekst, qbXMLRememberedPropertyRules);
    }
}
