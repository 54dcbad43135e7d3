// Object serialization: an object's Q_PROPERTYs stored as child nodes named like the properties,
// and read back. The text of each property comes from the shared property converter
// (qbXMLPropertyText.cpp) under its object rules; object references and string lists become
// child nodes of their own; string list models and objects that store themselves
// (TqbXMLStorageObject) are handled before the properties.
#include "qbXML/qbXML.h"

#include <QMetaProperty>
#include <QStringListModel>

namespace {

// What WriteObject and ReadObject share: a string list model is stored as a whole, an object that
// stores itself runs its hook first and may stop there; otherwise `each` sees every property.
template <typename Strings, typename Hook, typename Each>
void ForEachProperty(QObject *obj, Strings strings, Hook hook, Each each)
{
    if (!obj)
        return;
    if (auto *list = qobject_cast<QStringListModel *>(obj)) {
        strings(list);
        return;
    }
    if (auto *storage = qobject_cast<TqbXMLStorageObject *>(obj)) {
        hook(storage);
        if (!storage->StorePropertiesInXML())
            return;
    }
    const QMetaObject *mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const TqbXMLPropertyKind kind = qbXMLPropertyKind(p);
        if (kind != TqbXMLPropertyKind::None)
            each(p, kind);
    }
}

} // namespace

void TqbXMLNode::WriteObject(QObject *obj)
{
    ForEachProperty(
        obj, [this](QStringListModel *list) { WriteStrings(list->stringList()); },
        [this](TqbXMLStorageObject *storage) { storage->SaveToXMLNode(this); },
        [this, obj](const QMetaProperty &p, TqbXMLPropertyKind kind) {
            if (!p.isReadable())
                return;
            // The child is made even for an object reference that is null.
            TqbXMLNode *child = NodeByName(QString::fromLatin1(p.name()), true, nNormal, false);
            if (kind == TqbXMLPropertyKind::Object)
                child->WriteObject(p.read(obj).value<QObject *>());
            else if (kind == TqbXMLPropertyKind::Strings)
                child->WriteStrings(p.read(obj).toStringList());
            else if (const std::optional<QString> text = PropertyToText(obj, p, qbXMLObjectPropertyRules))
                child->SetValue(*text);
        });
}

void TqbXMLNode::ReadObject(QObject *obj)
{
    ForEachProperty(
        obj,
        [this](QStringListModel *list) {
            QStringList ss = list->stringList();
            ReadStrings(ss);
            list->setStringList(ss);
        },
        [this](TqbXMLStorageObject *storage) { storage->LoadFromXMLNode(this); },
        [this, obj](const QMetaProperty &p, TqbXMLPropertyKind kind) {
            TqbXMLNode *child = NodeByName(QString::fromLatin1(p.name()), false, nNormal, false);
            if (!child)
                return; // nothing stored: the property keeps its value
            if (kind == TqbXMLPropertyKind::Object) {
                child->ReadObject(p.read(obj).value<QObject *>());
            } else if (kind == TqbXMLPropertyKind::Strings) {
                if (!p.isWritable())
                    return;
                QStringList ss = p.read(obj).toStringList();
                child->ReadStrings(ss);
                p.write(obj, ss);
            } else {
                TextToProperty(obj, p, child->Value(), qbXMLObjectPropertyRules);
            }
        });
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
