// The writer: exact output bytes for the layouts and rules of the build settings, byte blocks,
// files; and round trips through both encodings.
#include "XmlTestUtil.h"
#include "platform/core/Errors.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <stdexcept>
#include <gtest/gtest.h>

using namespace qbxmltest;

namespace {

QByteArray Save(TqbXML &doc, bool withoutMark = false, const TqbXMLOnSaveNodeData &cb = {})
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    doc.SaveToStream(&out, withoutMark, cb);
    return out.data();
}

QString Decl(const char *encoding)
{
    return QString("<?xml encoding=\"%1\" parser=\"%2\"?>\r\n").arg(encoding, TqbXML::ParserID());
}

// R with A=1, B k="v" and an empty C.
void BuildExample(TqbXML &doc)
{
    TqbXMLNode *r = doc.Append("R");
    r->Append("A", 1);
    r->Append("B")->Attr()->Append("k", "v");
    r->Append("C");
}

TEST(Write, SmallDocumentUnderEachLayoutOption)
{
    const QString body = "<R>\r\n\t<A>1</A>\r\n\t<B k=\"v\"/>\r\n";
    const struct {
        void (*set)(TqbXML &);
        QString expected;
    } cases[] = {
        {[](TqbXML &) {}, Decl("UTF-16") + body + "</R>\r\n"},
        {[](TqbXML &d) { d.SetSaveEmptyNode(true); }, Decl("UTF-16") + body + "\t<C/>\r\n</R>\r\n"},
        {[](TqbXML &d) { d.SetUseShortNode(false); },
         Decl("UTF-16") + "<R>\r\n\t<A>1</A>\r\n\t<B k=\"v\"></B>\r\n\t<C></C>\r\n</R>\r\n"},
        {[](TqbXML &d) { d.SetBuildConfig(TqbXMLBuildConfig::SmallOutput()); },
         "<R><A>1</A><B k=\"v\"/></R>"},
    };
    for (const auto &c : cases) {
        TqbXML doc;
        BuildExample(doc);
        c.set(doc);
        EXPECT_EQ(Save(doc), Utf16(c.expected)) << c.expected.toStdString();
    }
}

TEST(Write, TheDeclarationNamesTheEncodingByTheMark)
{
    CodePageGuard cp("CP1250");
    TqbXML doc;
    doc.Append("a", QString::fromUtf8("łź"));
    const QString rest = QString::fromUtf8("<a>łź</a>\r\n");
    EXPECT_EQ(Save(doc), Utf16(Decl("UTF-16") + rest));
    EXPECT_EQ(Save(doc, true), Utf16(Decl("WINDOWS-1250") + rest, false));
    EXPECT_EQ(doc.Count(), 2); // one declaration, updated in place
    doc.SetUnicode(false);
    EXPECT_EQ(Save(doc), platform::ToAnsi(Decl("WINDOWS-1250") + rest));
    EXPECT_EQ(platform::ToAnsi(rest), QByteArray("<a>\xb3\x9f</a>\r\n"));

    // A document read from 8-bit text is written back as 8-bit text.
    TqbXML ansi;
    ASSERT_TRUE(ansi.LoadFromBuffer(QByteArray("<a>\xb3</a>")));
    EXPECT_EQ(Save(ansi), QByteArray("<?xml encoding=\"WINDOWS-1250\" parser=\"") +
                              platform::ToAnsi(TqbXML::ParserID()) + "\"?>\r\n<a>\xb3</a>\r\n");
}

TEST(Write, AnExistingDeclarationKeepsItsPlaceAndAttributes)
{
    TqbXML doc;
    ASSERT_TRUE(doc.LoadFromString("<!-- c --><?xml version=\"1.0\" ENCODING=\"x\"?><r>1</r>"));
    EXPECT_EQ(Save(doc), Utf16("<?xml version=\"1.0\" ENCODING=\"UTF-16\" parser=\"" + TqbXML::ParserID() +
                               "\"?>\r\n<!-- c -->\r\n<r>1</r>\r\n"));

    TqbXML plain;
    ASSERT_TRUE(plain.LoadFromString("<!-- c --><?xml version=\"1.0\"?><r>1</r>"));
    TqbXMLBuildConfig cfg = plain.BuildConfig();
    cfg.FAddInfoNode = false;
    plain.SetBuildConfig(cfg);
    EXPECT_EQ(Save(plain), Utf16("<!-- c -->\r\n<?xml version=\"1.0\"?>\r\n<r>1</r>\r\n"));
}

TEST(Write, WhatIsLeftOutWhenEmpty)
{
    const struct {
        bool emptyNode, emptyAttr;
        QString expected;
    } cases[] = {
        {false, false, "<r>\r\n\t<full k=\"v\"/>\r\n</r>\r\n"},
        {true, false, "<r>\r\n\t<e/>\r\n\t<full k=\"v\"/>\r\n\t<#/>\r\n</r>\r\n"},
        {false, true, "<r>\r\n\t<e k=\"\"/>\r\n\t<full k=\"v\" j=\"\"/>\r\n</r>\r\n"},
        {true, true, "<r>\r\n\t<e k=\"\"/>\r\n\t<full k=\"v\" j=\"\"/>\r\n\t<#/>\r\n</r>\r\n"},
    };
    for (const auto &c : cases) {
        TqbXML doc(true);
        doc.SetIndentStr("\t");
        doc.SetNewLineStr("\r\n");
        doc.SetSaveEmptyNode(c.emptyNode);
        doc.SetSaveEmptyAttr(c.emptyAttr);
        TqbXMLNode *r = doc.Append("r");
        r->Append("e")->Attr()->Append("k");
        TqbXMLNode *full = r->Append("full");
        full->Attr()->Append("k", "v");
        full->Attr()->Append("j");
        r->Append("#", nNormal);
        EXPECT_EQ(Save(doc, true), Utf16(c.expected, false)) << c.expected.toStdString();
    }
}

TEST(Write, CommentsCDataEscapesAndQuotes)
{
    TqbXML doc;
    doc.SetBuildConfig([] {
        TqbXMLBuildConfig c;
        c.FAddInfoNode = false;
        return c;
    }());
    ASSERT_TRUE(doc.LoadFromString("<r k='a'>text<!--hello--><!----><x/></r>"));
    TqbXMLNode *r = doc.NodeByIndex(0);
    r->SetCData("a]]>b[cData[c");
    r->Append("lt", "1<2");
    r->Append("raw")->SetValueRAW("1<2");
    EXPECT_EQ(Save(doc, true), Utf16("<r k=\"a\">text\r\n"
                                     "\t<![CDATA[a__>b_CDATA_c]]>\r\n"
                                     "\t<!-- hello -->\r\n"
                                     "\t<lt>1&lt;2</lt>\r\n"
                                     "\t<raw>1<2</raw>\r\n"
                                     "</r>\r\n",
                                     false));
}

TEST(Write, MarkupDeclarations)
{
    const struct {
        bool emptyNode, emptyAttr;
        QString expected;
    } cases[] = {
        {false, false, "<r>1</r>"},
        {true, false, "<!X><r>1</r>"},
        {true, true, "<!X y=\"\"><r>1</r>"},
    };
    for (const auto &c : cases) {
        TqbXML doc(true);
        ASSERT_TRUE(doc.LoadFromString("<!X y><r>1</r>"));
        doc.SetSaveEmptyNode(c.emptyNode);
        doc.SetSaveEmptyAttr(c.emptyAttr);
        EXPECT_EQ(Save(doc, true), Utf16(c.expected, false)) << c.expected.toStdString();
    }
}

TEST(Write, ByteBlocks)
{
    TqbXML doc(true);
    TqbXMLNode *r = doc.Append("r");
    r->Append("d", nByteData)->ByteStream()->write("xyz");
    r->Append("raw", nOutputXMLRawData)->ByteStream()->write("AB");
    r->Append("empty", nByteData);
    r->Append("byCallback", nByteData);
    QByteArray out = Save(doc, true);
    const QByteArray expected = Utf16("<r><&d>", false) + QByteArray("\x03\0\0\0xyz", 7) + Utf16("</d><raw>", false) + "AB" +
                                Utf16("</raw><&empty>", false) + QByteArray(4, '\0') + Utf16("</empty><&byCallback>", false) +
                                QByteArray(4, '\0') + Utf16("</byCallback></r>", false);
    EXPECT_EQ(out, expected);

    // The closure writes what an empty stream lacks, count included; the result reads back.
    const auto cb = [](TqbXMLNode *n, QIODevice *s) {
        s->write(n->Name() == "byCallback" ? QByteArray("\x02\0\0\0hi", 6) : QByteArray(4, '\0'));
    };
    TqbXML back;
    ASSERT_TRUE(back.LoadFromBuffer(Save(doc, false, cb)));
    // Raw output has no marker of its own: it reads back as text (here the one unit "AB").
    ASSERT_EQ(DumpDoc(back), "r(&d; raw=\"\u4241\"; &empty; &byCallback)");
    EXPECT_EQ(back.NodeByPath("r\\d", false)->ByteStream()->data(), "xyz");
    EXPECT_EQ(back.NodeByPath("r\\byCallback", false)->ByteStream()->data(), "hi");
    EXPECT_TRUE(back.NodeByPath("r\\empty", false)->ByteStream()->data().isEmpty());
    EXPECT_EQ(back.NodeByPath("r\\d", false)->NodeType(), nByteData);
}

TEST(Write, NodeStreamStringAndFiles)
{
    TqbXML doc;
    BuildExample(doc);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    doc.NodeByIndex(0)->SaveToStream(&out, doc.BuildConfig(), "  ");
    EXPECT_EQ(out.data(), Utf16("  <R>\r\n  \t<A>1</A>\r\n  \t<B k=\"v\"/>\r\n  </R>\r\n", false));

    const QString s = doc.SaveToString();
    EXPECT_EQ(s.left(1), QString(QChar(0xFEFF)));
    EXPECT_TRUE(s.endsWith("</R>\r\n"));

    QTemporaryDir dir;
    doc.SetSaveEmptyNode(true);
    const QString name = dir.filePath("a/b/c.xml");
    doc.SaveToFile(name);
    TqbXML back;
    ASSERT_TRUE(back.LoadFromFile(name));
    EXPECT_EQ(DumpDoc(back), DumpDoc(doc));
    const QString buffered = dir.filePath("d/e.xml");
    doc.SaveToFile_Buffered(buffered);
    QFile a(name), b(buffered);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // A folder in the way of the file: the error reaches the caller.
    EXPECT_THROW(doc.SaveToFile(dir.filePath("a/b")), platform::EFCreateError);
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(doc.SaveToFile(dir.filePath("plain/x.xml")), platform::EFCreateError);
}

// The trees of the fuzz findings roundtrip-* (Parse.TreesWhoseWrittenFormReadsBackDifferently),
// written as the fuzz target's round trip writes them, every empty node and attribute kept. Their
// text reads back as something else, which is why that round trip leaves them out: an attribute
// named "/" reads as the end of the tag, a quote inside a value ends it, an attribute named "?"
// ends the declaration, and an element without a name is written as an end tag.
TEST(Write, TreesThatReadBackAsSomethingElse)
{
    const struct {
        void (*build)(TqbXML &);
        QString written;
        bool loads;
        const char *readBack;
    } cases[] = {
        {[](TqbXML &d) {
             TqbXMLNode *x = d.Append("x");
             x->Attr()->Append("a", "1");
             x->Attr()->Append("/");
         },
         R"(<x a="1" /=""/>)", false, ""},
        {[](TqbXML &d) { d.Append("x")->Attr()->Append("")->SetValueRAW(R"(a"b)"); }, R"(<x ="a"b"/>)", true,
         R"(x @="a" @b"/="")"},
        {[](TqbXML &d) {
             TqbXMLNode *xml = d.Append("xml", nSpec);
             xml->Attr()->Append("a", "1");
             xml->Attr()->Append("?");
             d.Append("r", "1");
         },
         R"(<?xml a="1" ?=""?><r>1</r>)", false, ""},
        {[](TqbXML &d) { d.Append("a")->Append(""); }, "<a></></a>", false, "a"},
    };
    for (const auto &c : cases) {
        TqbXML doc;
        c.build(doc);
        TqbXMLBuildConfig exact = TqbXMLBuildConfig::SmallOutput();
        exact.FUnicode = true;
        exact.FSaveEmptyNode = true;
        exact.FSaveEmptyAttr = true;
        doc.SetBuildConfig(exact);
        const QByteArray bytes = Save(doc);
        EXPECT_EQ(bytes, Utf16(c.written)) << c.written.toStdString();
        TqbXML back;
        back.SetTrimData(false);
        EXPECT_EQ(back.LoadFromBuffer(bytes), c.loads) << c.written.toStdString();
        EXPECT_EQ(DumpDoc(back), c.readBack) << c.written.toStdString();
    }
}

// Everything the model can hold comes back from the text as it was, in both encodings.
TEST(Write, RoundTrips)
{
    CodePageGuard cp("CP1250");
    QString controls;
    for (int c = 1; c < 32; ++c)
        controls += QChar(c);
    const QString values[] = {
        "plain", "a<b>&\"'c", controls, QString::fromUtf8("zażółć gęślą jaźń"), "&amp; &#9; &lt;", "x ]]> y",
    };
    for (const bool unicode : {true, false}) {
        TqbXML doc;
        doc.SetUnicode(unicode);
        TqbXMLNode *root = doc.Append("Settings");
        root->Append("", "empty name");
        TqbXMLNode *section = root->Append(QString::fromUtf8("Sekcja_ł"));
        for (const QString &v : values) {
            TqbXMLNode *n = section->Append("Item", v);
            n->Attr()->Append("v", v);
            n->Attr()->Append("n", qint64(-7));
        }
        section->SetCData("raw <cdata> & text");
        section->Append("", "a comment", nComment);
        section->Append("deeper")->Append("deepest", true);
        doc.Append("Second")->SetValueRAW("1");
        const QByteArray bytes = Save(doc);
        TqbXML back;
        ASSERT_TRUE(back.LoadFromBuffer(bytes)) << unicode;
        EXPECT_EQ(back.Unicode(), unicode);
        EXPECT_EQ(DumpDoc(back), DumpDoc(doc)) << unicode;
        for (int i = 0; i < int(std::size(values)); ++i) {
            const TqbXMLNode *n = back.NodeByPath(QString::fromUtf8("Settings\\Sekcja_ł\\Item>%1").arg(i), false);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(n->Value(), values[i]);
            EXPECT_EQ(n->Attr()->AttrValueDf("v", ""), values[i]);
        }
        // A second save of what was read gives the same bytes.
        EXPECT_EQ(Save(back), bytes) << unicode;
    }
}

// Output goes to the stream where it stands; a stream that refuses it is the caller's error.
TEST(Write, StreamsInAnyStateAndWriteErrors)
{
    TqbXML doc(true);
    doc.Append("a", "1");
    QBuffer appended;
    appended.setData("head");
    appended.open(QIODevice::WriteOnly | QIODevice::Append);
    doc.SaveToStream(&appended, true);
    EXPECT_EQ(appended.data(), "head" + Utf16("<a>1</a>", false));
    EXPECT_EQ(appended.pos(), appended.size());

    QBuffer middle;
    middle.setData(QByteArray(40, '.'));
    middle.open(QIODevice::ReadWrite);
    middle.seek(2);
    doc.SaveToStream(&middle, true);
    EXPECT_EQ(middle.data(), ".." + Utf16("<a>1</a>", false) + QByteArray(22, '.'));

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(doc.SaveToStream(&readOnly), platform::EWriteError);

    // A closure that throws leaves what was written before it, and nothing else.
    TqbXML bytes(true);
    bytes.Append("a", "1");
    bytes.Append("d", nByteData);
    QBuffer cut;
    cut.open(QIODevice::WriteOnly);
    EXPECT_THROW(bytes.SaveToStream(&cut, true, [](TqbXMLNode *, QIODevice *) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(cut.data(), Utf16("<a>1</a><&d>", false));
}

// A document much larger than the writer's chunks comes out the same through every kind of stream.
TEST(Write, LargeOutputIsTheSameWhateverTheStream)
{
    TqbXML doc;
    TqbXMLNode *root = doc.Append("root");
    for (int i = 0; i < 6000; ++i) {
        TqbXMLNode *n = root->Append("item", QString("value <%1> ").repeated(i % 7 + 1).arg(i).trimmed());
        n->Attr()->Append("id", i);
        if (i % 3000 == 0)
            n->SetCData(QString("x").repeated(140000)); // one piece larger than a chunk
    }
    QBuffer direct;
    direct.open(QIODevice::WriteOnly);
    doc.SaveToStream(&direct);
    const QByteArray bytes = direct.data();
    EXPECT_GT(bytes.size(), 1024 * 1024);

    QBuffer offset; // not at its end: written through the chunk buffer
    offset.setData("ab");
    offset.open(QIODevice::ReadWrite);
    doc.SaveToStream(&offset);
    EXPECT_TRUE(offset.data() == bytes);

    const QString text = doc.SaveToString();
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) == bytes);

    QTemporaryDir dir;
    doc.SaveToFile(dir.filePath("big.xml"));
    QFile f(dir.filePath("big.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == bytes);

    TqbXML back;
    ASSERT_TRUE(back.LoadFromBuffer(bytes));
    EXPECT_TRUE(DumpDoc(back) == DumpDoc(doc)); // too long to print
}

} // namespace
