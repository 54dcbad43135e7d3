#pragma once
// One fuzz input through the loader and the writer; shared by the fuzz target and the test that
// replays the inputs that once found faults (tests/data/qbXML/fuzz-findings).
// The first byte picks the options: how the bytes are read (as they are, forced UTF-16, or with
// a UTF-16 mark put in front), trimming, elements without end tags, declaration-only loads, the
// parse callback and the writer's layout.
#include "qbXML/qbXML.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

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

inline void FuzzOne(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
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

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    doc.SaveToStream(&out, (mode & 0x04) != 0);
    // What was written must load again, and the second tree must save too.
    TqbXML again;
    again.LoadFromBuffer(out.data(), false);
    QBuffer out2;
    out2.open(QIODevice::WriteOnly);
    again.SaveToStream(&out2);
}

} // namespace qbxmlfuzz
