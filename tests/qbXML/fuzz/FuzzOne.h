#pragma once
// One fuzz input through the loader and the writer; shared by the fuzz target and the test that
// replays the inputs that once found faults (tests/data/qbXML/fuzz-findings). Besides not
// crashing, it checks one property: the tree, written without layout (no indent, no line ends,
// every empty node and attribute kept) as UTF-16 and loaded again without trimming, comes back
// the same, node for node.
// The first byte picks the options: how the bytes are read (as they are, then also as UTF-8;
// forced UTF-16; or with a UTF-16 mark put in front), trimming, elements without end tags,
// declaration-only loads, the parse callback and the writer's layout.
#include "qbXML/qbXML.h"
#include "platform/core/CodePage.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qbxmlfuzz {

inline void Touch(TqbXMLNode *n, int depth)
{
    // Reads that decode what the parser stored.
    (void)n->Value();
    (void)n->ValueInt();
    (void)n->ValueExt();
    for (int i = 0; i < n->Attr()->Count(); ++i)
        (void)n->Attr()->AttrByIndex(i)->Value();
    if (depth < 8)
        for (int i = 0; i < n->Count() && i < 64; ++i)
            Touch(n->NodeByIndex(i), depth + 1);
}

// Everything the writer keeps of a node: kind, name, attributes, value, CDATA, bytes, children.
inline void DumpTree(TqbXMLNode *n, QString &out)
{
    out += QString::number(int(n->NodeType())) + '<' + n->Name();
    for (int i = 0; i < n->Attr()->Count(); ++i)
        out += " @" + n->Attr()->AttrByIndex(i)->Name() + "=\"" + n->Attr()->AttrByIndex(i)->ValueRAW() + '"';
    out += "=\"" + n->ValueRAW() + "\" [" + n->CData() + ']';
    if (n->NodeType() == nByteData)
        out += " #" + QString::fromLatin1(n->ByteStream()->data().toHex());
    out += '(';
    for (int i = 0; i < n->Count(); ++i)
        DumpTree(n->NodeByIndex(i), out);
    out += ")>";
}

inline QString DumpChildren(TqbXMLNode *n)
{
    QString out;
    for (int i = 0; i < n->Count(); ++i)
        DumpTree(n->NodeByIndex(i), out);
    return out;
}

// False for the trees whose written form reads back differently by design, so that the round
// trip cannot hold for them: a comment is written unescaped; "<?name?>" reads back as the name
// "name?", and an attribute named "?" ends a declaration; an attribute name that begins with "/"
// (a name the parser trimmed down to it) reads back as the end of the tag; a value that holds a
// quote or an apostrophe (only a bare quoted value, as in <x "a"b">, can) reads back cut at it;
// an empty element without a name is written "</>", an end tag; fewer than 7 characters after
// "<!" fail the load; a byte block's text is not written; "[CDATA[" inside a CDATA text is
// written defused.
inline bool WrittenExactly(const TqbXMLNode *n)
{
    for (int i = 0; i < n->Attr()->Count(); ++i) {
        const TqbXMLAttr *a = n->Attr()->AttrByIndex(i);
        if (a->Name().startsWith(QChar('/')) || a->ValueRAW().contains(QChar('"')) || a->ValueRAW().contains(QChar('\'')))
            return false;
    }
    switch (n->NodeType()) {
    case nComment:
        if (n->ValueRAW() != n->Value())
            return false;
        break;
    case nSpec:
        if (n->Attr()->Count() == 0 || n->Attr()->FindIndex(QStringLiteral("?")) >= 0)
            return false;
        break;
    case nSpecEx: {
        qsizetype after = n->Name().size() + 1 + n->ValueRAW().size();
        for (int i = 0; i < n->Attr()->Count(); ++i)
            after += 4 + n->Attr()->AttrByIndex(i)->Name().size() + n->Attr()->AttrByIndex(i)->ValueRAW().size();
        if (after < 7)
            return false;
        break;
    }
    case nByteData:
        if (!n->ValueRAW().isEmpty())
            return false;
        break;
    case nNormal:
        if (n->Name().isEmpty() && n->ValueRAW().isEmpty() && n->Count() == 0 && n->CData().isEmpty())
            return false;
        break;
    default: break;
    }
    if (n->CData().contains(QLatin1StringView("[CDATA["), Qt::CaseInsensitive))
        return false;
    for (int i = 0; i < n->Count(); ++i)
        if (!WrittenExactly(n->NodeByIndex(i)))
            return false;
    return true;
}

// The round trip of a loaded tree; an empty text when it holds, else what differs.
inline std::string RoundTripFault(TqbXML &doc)
{
    for (int i = 0; i < doc.Count(); ++i)
        if (!WrittenExactly(doc.NodeByIndex(i)))
            return {};
    TqbXMLBuildConfig exact = TqbXMLBuildConfig::SmallOutput();
    exact.FUnicode = true;
    exact.FSaveEmptyNode = true;
    exact.FSaveEmptyAttr = true;
    doc.SetBuildConfig(exact);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    doc.SaveToStream(&out);
    TqbXML back;
    back.SetTrimData(false);
    const bool loaded = back.LoadFromBuffer(out.data());
    const QString before = DumpChildren(doc.MainNode());
    const QString after = DumpChildren(back.MainNode());
    if (loaded && before == after)
        return {};
    return std::string(loaded ? "" : "the written text does not load; ") + "written:\n" + before.toStdString() +
           "\nread back:\n" + after.toStdString();
}

// Returns an empty text, or what went wrong.
inline std::string FuzzOne(const uint8_t *data, size_t size)
{
    if (size < 1)
        return {};
    const uint8_t mode = data[0];
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const int encoding = mode % 3; // 0 as is, 1 forced UTF-16, 2 mark in front
    if (encoding == 2)
        bytes.prepend("\xFF\xFE", 2);

    TqbXML doc((mode & 0x08) != 0);
    doc.SetTrimData((mode & 0x10) == 0);
    doc.SetAllowNoEndTag((mode & 0x20) != 0);
    doc.SetSaveEmptyNode((mode & 0x40) != 0);
    doc.SetSaveEmptyAttr((mode & 0x80) != 0);
    int seen = 0;
    const TqbXMLOnParseNode onNode = [&seen](TqbXMLNode *, bool &Skip, bool &) { Skip = (++seen % 7) == 0; };
    doc.LoadFromBuffer(bytes, encoding == 1, (mode & 0x04) != 0 && (mode & 0x20) == 0,
                       (mode & 0x03) == 0x03 ? onNode : TqbXMLOnParseNode());
    Touch(doc.MainNode(), 0);
    if (encoding == 0) {
        // The same bytes as UTF-8, the code page of most desktops, which has a reader of its own.
        const QByteArray codePage = platform::AnsiCodePage();
        platform::SetAnsiCodePage("UTF-8");
        TqbXML utf8;
        utf8.LoadFromBuffer(bytes, false);
        Touch(utf8.MainNode(), 0);
        platform::SetAnsiCodePage(codePage);
    }

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    doc.SaveToStream(&out, (mode & 0x04) != 0);
    // What was written must load again, and the second tree must save too.
    TqbXML again;
    again.LoadFromBuffer(out.data(), false);
    QBuffer out2;
    out2.open(QIODevice::WriteOnly);
    again.SaveToStream(&out2);

    return RoundTripFault(doc);
}

} // namespace qbxmlfuzz
