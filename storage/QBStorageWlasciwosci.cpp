// The storage component's remembered properties: each "Component.Property" line of Wlasciwosci
// names a property of one of the owner's components, whose text (from the shared property
// converter under its remembered-property rules) is stored under that name and read back.
#include "storage/QBStorage.h"

#include "qbXML/qbXML.h"

#include <QMetaProperty>
#include <optional>

namespace {

struct Target {
    QObject *component = nullptr;
    QMetaProperty metaProperty;
};

// Finds the component (among everything the owner holds, depth first in creation order) and its
// property, both by name without regard to case.
std::optional<Target> FindTarget(QObject *owner, const QString &entry)
{
    const qsizetype dot = entry.indexOf(QLatin1Char('.'));
    if (!owner || dot <= 0 || dot == entry.size() - 1)
        return std::nullopt;
    const QString componentName = entry.left(dot), propertyName = entry.mid(dot + 1);
    for (QObject *k : owner->findChildren<QObject *>()) {
        if (k->objectName().compare(componentName, Qt::CaseInsensitive) != 0)
            continue;
        const QMetaObject *mo = k->metaObject();
        for (int i = 0; i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            if (QString::fromLatin1(p.name()).compare(propertyName, Qt::CaseInsensitive) == 0)
                return Target{k, p};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void TQBStorage::WriteProperties(void *Plik)
{
    for (const QString &entry : FWlasciwosci) {
        const std::optional<Target> target = FindTarget(parent(), entry);
        if (!target)
            continue;
        if (const std::optional<QString> text = PropertyToText(target->component, target->metaProperty, qbXMLRememberedPropertyRules))
            ZapiszWartosc(Plik, target->component->objectName() + QLatin1Char('.') + QString::fromLatin1(target->metaProperty.name()),
                          *text);
    }
}

void TQBStorage::ReadProperties(void *Plik)
{
    for (const QString &entry : FWlasciwosci) {
        QString text;
        if (!CzytajWartosc(Plik, entry, text))
            continue;
        if (const std::optional<Target> target = FindTarget(parent(), entry))
            TextToProperty(target->component, target->metaProperty, text, qbXMLRememberedPropertyRules);
    }
}
