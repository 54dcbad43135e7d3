#pragma once
// Helpers shared by the XML tests: a compact text picture of a tree.
#include "qbXML/qbXML.h"
#include "tests/LocaleGuards.h"
#include "tests/Utf16.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace qbxmltest {

// name, then @attr="raw", ="value", [cdata], (children; ...); a prefix gives the node type:
// ? declaration, ! markup declaration, # comment, & byte data, $ raw output.
inline QString Dump(const TqbXMLNode *n)
{
    static const char *prefix[] = {"", "?", "!", "#", "&", "$"};
    QString s = QString::fromLatin1(prefix[n->NodeType()]) + n->Name();
    for (int i = 0; i < n->Attr()->Count(); ++i) {
        const TqbXMLAttr *a = n->Attr()->AttrByIndex(i);
        s += " @" + a->Name() + "=\"" + a->ValueRAW() + "\"";
    }
    if (!n->ValueRAW().isEmpty())
        s += "=\"" + n->ValueRAW() + "\"";
    if (!n->CData().isEmpty())
        s += " [" + n->CData() + "]";
    if (n->Count() > 0) {
        QStringList kids;
        for (int i = 0; i < n->Count(); ++i)
            kids << Dump(n->NodeByIndex(i));
        s += "(" + kids.join("; ") + ")";
    }
    return s;
}

// The children of the main node (the main node itself has no name), as UTF-8 so that a
// failure prints readably.
inline std::string DumpDoc(const TqbXML &doc)
{
    QStringList kids;
    for (int i = 0; i < doc.Count(); ++i)
        kids << Dump(doc.NodeByIndex(i));
    return kids.join("; ").toStdString();
}

using tests::CodePageGuard;
using tests::LocaleGuard;
using tests::Utf16;

} // namespace qbxmltest
