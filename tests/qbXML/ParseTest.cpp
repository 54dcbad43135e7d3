// The parser: trees built from literal inputs, failures that keep what was read, encodings,
// byte blocks, elements without end tags and the per-node callback.
#include "XmlTestUtil.h"
#include "platform/core/Errors.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qbxmltest;

namespace {

struct ParseCase {
    const char *input;
    bool result;
    const char *tree;
    bool trim = true;
    bool allowNoEndTag = false;
};

void RunCases(const std::vector<ParseCase> &cases)
{
    for (const auto &c : cases) {
        TqbXML doc;
        doc.SetTrimData(c.trim);
        doc.SetAllowNoEndTag(c.allowNoEndTag);
        const bool r = doc.LoadFromBuffer(Utf16(QString::fromUtf8(c.input)));
        EXPECT_EQ(r, c.result) << c.input;
        EXPECT_EQ(DumpDoc(doc), c.tree) << c.input;
    }
}

TEST(Parse, TextValuesAndWhereTextBelongs)
{
    RunCases({
        {"<a>x<b></b>y</a>", true, R"(a="xy"(b))"},
        {"<a>x<b/>y</a>", true, R"(a="x"(b="y"))"},
        {"<a>  x  <b/>  y  </a>", true, R"(a="x"(b="y"))"},
        {"<a>  x  <b/>  y  </a>", true, R"(a="  x  "(b="  y  "))", false},
        // After a child with an end tag, blanks are skipped even without trimming.
        {"<a><b></b>  y </a>", true, R"(a="y "(b))", false},
        {"<a>x<!-- c -->y</a>", true, R"(a="xy"(#="c"))"},
        {"<a>&lt;&amp;</a>", true, R"(a="&lt;&amp;")"},
        {"lead<a/>tail", true, R"(a="tail")"},
        {"\r\n\t<a>\r\n\t\t<b>1</b>\r\n</a>\r\n", true, R"(a(b="1"))"},
        {"<a/><b/>", true, "a; b"},
    });
}

TEST(Parse, TagsAttributesAndDeclarations)
{
    RunCases({
        {"<A></a>", true, "A"},
        {R"(<x k='a"b'></x>)", true, R"(x @k="a" @b'="")"},
        {"<x k = 'v'/>", true, R"(x @k="v")"},
        {R"(<x a="1" b='2' c />)", true, R"(x @a="1" @b="2" @c="")"},
        {R"(<x c/>)", true, R"(x @c/="")"}, // "/" is part of an attribute name
        {R"(<x a="&lt;&#9;"/>)", true, R"(x @a="&lt;&#9;")"},
        {R"(<?xml "1.0" ?>)", true, R"(?xml @="1.0")"},
        {R"(<?xml version="1.0" encoding="UTF-16"?><r/>)", true, R"(?xml @version="1.0" @encoding="UTF-16"; r)"},
        {"<!X y><r/>", true, R"(!X @y=""; r)"},
        {"<!DOCTYPE r><r/>", true, R"(!DOCTYPE @r=""; r)"},
        {"<a b/>text</a>", true, R"(a @b/=""="text")"},
        {"<a\tb\r\n=\n\"1\"\n></a>", true, R"(a @b="1")"},
        {"<żółw ąę=\"ść\"/>", true, R"(żółw @ąę="ść")"},
    });
}

// The trees of the fuzz findings tests/data/qbXML/fuzz-findings/roundtrip-*, from shorter inputs in
// which a control character stands for the findings' NULs. No writer makes such text, and the text
// written from these trees reads back as something else (Write.TreesThatReadBackAsSomethingElse).
TEST(Parse, TreesWhoseWrittenFormReadsBackDifferently)
{
    RunCases({
        {"<x a=\"1\"\x01/>", true, R"(x @a="1" @/="")"}, // "\x01/" is a name, trimmed down to "/"
        {"<x \"a\"b\" />", true, R"(x @="a"b")"},        // a bare quoted value that holds a quote
        {"<?xml a=\"1\"\x01?><r>1</r>", true, R"(?xml @a="1" @?=""; r="1")"}, // "\x01?" too
        {"<a>< /></a>", true, "a()"},                    // an empty element without a name
    });
}

TEST(Parse, CDataAndComments)
{
    RunCases({
        {"<a><![CDATA[one]]><![CDATA[<two>]]></a>", true, "a [<two>]"},
        {"<a>x<![cdata[ <&> ]]>y</a>", true, R"(a="xy" [ <&> ])"},
        {"<a><![CDATA[never closed</a>", true, "a"},
        {"<!--  spaced  --><a/>", true, R"(#="spaced"; a)"},
        {"<a><!-- never closed", true, "a(#)"},
        {"<!----><a/>", true, "#; a"},
    });
}

TEST(Parse, EndOfInputInsideAnElementKeepsWhatWasRead)
{
    RunCases({
        {"<a><b>x", true, R"(a(b="x"))"},
        {"<a><b", true, "a(b)"},
        {"<a><", true, "a"},
        {"<a>x", true, R"(a="x")"},
    });
}

// Every failure returns false and keeps what was attached before it; the failing tag is not kept.
TEST(Parse, FailuresKeepWhatWasRead)
{
    RunCases({
        {"<a/><b></c>", false, "a; b"},
        {"<a></b>", false, "a"},
        {"<r><a/><!x", false, "r(a)"},           // fewer than 7 characters after "<!"
        {"<r><a/><!---->", false, "r(a)"},
        {"<r><a/><b/ ></r>", false, "r(a)"},     // "/" not followed by ">"
        {"<r><b x=\"1\"/x></r>", false, "r"},
        {"<?xml version=\"1.0\"? ><r/>", false, ""},
        {"<r><b x=1></b></r>", false, "r"},      // no quote after "="
        {"<r><b x=\"1></b></r>", false, "r"},    // the value never ends
        {"<a k='v", false, ""},
        {"<!X y>", false, ""},                   // too short for "<!" as well
        {"<r></r x>", false, "r"},               // end tag name not followed by ">"
        {"<r>x</r", false, "r=\"x\""},
        {"</r><a/>", false, ""},
        {"<a><b></a>", false, "a(b)"},
    });
}

TEST(Parse, ElementsWithoutEndTag)
{
    RunCases({
        {"<a><br><c/></a>", true, "a(br; c)", true, true},
        {"<a><b><c></a><d/>", true, "a(b; c); d", true, true},
        {"<a><p>one<p>two</a>", true, R"(a(p="one"; p="two"))", true, true},
        {"<a><br><c/></a>", false, "a(br(c))", true, false},
        {"<a><b><c>", true, "a; b(c)", true, true}, // lifted one level per pass
    });
    TqbXML doc;
    doc.SetAllowNoEndTag(true);
    doc.LoadFromString("<a><br><c/></a>");
    EXPECT_TRUE(doc.NodeByIndex(0)->HasEndTag());
    EXPECT_FALSE(doc.NodeByIndex(0)->NodeByIndex(0)->HasEndTag());
}

TEST(Parse, EncodingFollowsTheMark)
{
    CodePageGuard cp("CP1250");
    const QString text = QString::fromUtf8("<a k=\"ł\">żółw</a>");
    TqbXML doc;
    doc.SetUnicode(false);
    ASSERT_TRUE(doc.LoadFromBuffer(Utf16(text)));
    EXPECT_TRUE(doc.Unicode());
    EXPECT_EQ(DumpDoc(doc), R"(a @k="ł"="żółw")");

    ASSERT_TRUE(doc.LoadFromBuffer(platform::ToAnsi(text)));
    EXPECT_FALSE(doc.Unicode());
    EXPECT_EQ(DumpDoc(doc), R"(a @k="ł"="żółw")");

    // UTF-16 without its mark is read as 8-bit text: every byte one character, so the zero
    // bytes break the end tag.
    EXPECT_FALSE(doc.LoadFromBuffer(Utf16("<a>x</a>", false)));
    EXPECT_FALSE(doc.Unicode());
    EXPECT_EQ(doc.Count(), 1);
    EXPECT_TRUE(doc.LoadFromBuffer(Utf16("<a>", false)));
    EXPECT_EQ(doc.NodeByIndex(0)->Name(), QChar(0) + QString("a") + QChar(0));

    // ... unless the caller says it is UTF-16; an odd last byte is ignored.
    ASSERT_TRUE(doc.LoadFromBuffer(Utf16("<a>x</a>", false) + "\x41", true));
    EXPECT_TRUE(doc.Unicode());
    EXPECT_EQ(DumpDoc(doc), R"(a="x")");

    // UTF-8 is not recognised from the declaration: it is ANSI text.
    ASSERT_TRUE(doc.LoadFromBuffer(QByteArray("<?xml encoding=\"UTF-8\"?><a>\xC5\x82</a>")));
    EXPECT_EQ(doc.NodeByIndex(1)->ValueRAW(), QString::fromUtf8("Ĺ‚"));
}

TEST(Parse, StreamsStringsAndFiles)
{
    TqbXML doc;
    ASSERT_TRUE(doc.LoadFromString("<keep/>"));
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_FALSE(doc.LoadFromStream(&empty));
    QBuffer consumed;
    consumed.setData(Utf16("<x/>"));
    consumed.open(QIODevice::ReadOnly);
    consumed.seek(consumed.size());
    EXPECT_FALSE(doc.LoadFromStream(&consumed));
    EXPECT_FALSE(doc.LoadFromString(""));
    EXPECT_EQ(DumpDoc(doc), "keep");

    // Too short to hold a character: the document is cleared and the load fails.
    EXPECT_FALSE(doc.LoadFromBuffer(QByteArray("<")));
    EXPECT_EQ(doc.Count(), 0);

    // From the stream's current position.
    QBuffer tail;
    tail.setData("junk<a/>");
    tail.open(QIODevice::ReadOnly);
    tail.seek(4);
    EXPECT_TRUE(doc.LoadFromStream(&tail));
    EXPECT_EQ(DumpDoc(doc), "a");

    EXPECT_TRUE(doc.LoadFromString(QChar(0xFEFF) + QString("<b/>"), false));
    EXPECT_EQ(DumpDoc(doc), "b");

    QTemporaryDir dir;
    EXPECT_FALSE(doc.LoadFromFile(dir.filePath("missing.xml")));
    EXPECT_EQ(DumpDoc(doc), "b");
    QFile f(dir.filePath("f.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Utf16("<?xml version=\"1.0\"?><c/>"));
    f.close();
    EXPECT_TRUE(doc.LoadFromFile(f.fileName()));
    EXPECT_EQ(DumpDoc(doc), R"(?xml @version="1.0"; c)");
    EXPECT_TRUE(doc.LoadFromFile_Buffered(f.fileName()));
    EXPECT_EQ(DumpDoc(doc), R"(?xml @version="1.0"; c)");
    TqbXMLNode *info = doc.LoadInfoFromFile(f.fileName());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Name(), "xml");
    EXPECT_EQ(doc.Count(), 1);
}

// A device that gives part of its bytes and then fails.
class TFailingDevice : public QIODevice {
public:
    explicit TFailingDevice(QByteArray head, bool sequential) : FHead(std::move(head)), FSequential(sequential)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return FSequential; }
    qint64 size() const override { return FSequential ? 0 : 1 << 20; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (FGiven >= FHead.size()) {
            setErrorString("disk on fire");
            return -1;
        }
        const qint64 n = qMin<qint64>(maxSize, FHead.size() - FGiven);
        memcpy(data, FHead.constData() + FGiven, size_t(n));
        FGiven += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray FHead;
    qint64 FGiven = 0;
    bool FSequential;
};

TEST(Parse, ReadErrorsReachTheCallerAndLeaveTheDocument)
{
    for (const bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "random access");
        TqbXML doc;
        ASSERT_TRUE(doc.LoadFromString("<keep/>"));
        TFailingDevice dev(Utf16("<a><b>1</b>"), sequential);
        try {
            doc.LoadFromStream(&dev);
            ADD_FAILURE() << "no error";
        } catch (const platform::EReadError &e) {
            EXPECT_TRUE(e.Message().contains("disk on fire")) << e.what();
        }
        EXPECT_EQ(DumpDoc(doc), "keep");
    }
}

// Large files are read into memory of another kind than small ones: both give the same tree as
// the text itself, in both encodings.
TEST(Parse, FilesOfEverySizeLoadLikeTheirText)
{
    QTemporaryDir dir;
    for (const int items : {1, 100000}) {
        QString text = "<r>";
        for (int i = 0; i < items; ++i)
            text += QString("<i n=\"%1\">v%1</i>").arg(i);
        text += "</r>";
        TqbXML fromText;
        ASSERT_TRUE(fromText.LoadFromString(text));
        for (const bool utf16 : {true, false}) {
            SCOPED_TRACE(testing::Message() << items << (utf16 ? " UTF-16" : " 8-bit"));
            QFile f(dir.filePath("big.xml"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(utf16 ? Utf16(text) : text.toLatin1());
            f.close();
            TqbXML fromFile;
            ASSERT_TRUE(fromFile.LoadFromFile(f.fileName()));
            EXPECT_EQ(fromFile.Unicode(), utf16);
            EXPECT_EQ(fromFile.NodeByIndex(0)->Count(), items);
            EXPECT_TRUE(DumpDoc(fromFile) == DumpDoc(fromText));
        }
    }
}

TEST(Parse, OnlyTheDeclaration)
{
    TqbXML doc;
    EXPECT_EQ(doc.LoadInfoFromString("<!-- c --><?xml version=\"1\"?><a/>"), nullptr);
    TqbXMLNode *info = doc.LoadInfoFromString("<?xml version=\"1\"?><a/>");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Attr()->AttrValueDf("version", ""), "1");
    EXPECT_EQ(doc.Count(), 1);
    EXPECT_EQ(doc.LoadInfoFromString("<xml/>"), nullptr);
    EXPECT_FALSE(doc.LoadFromString("<a><b/></a>", true, {}, true));
    EXPECT_EQ(DumpDoc(doc), "a"); // the content of the first element is not read
}

TEST(Parse, SkipAndStop)
{
    TqbXML doc;
    const auto skipX = [](TqbXMLNode *n, bool &Skip, bool &) { Skip = n->Name() == "x"; };
    EXPECT_TRUE(doc.LoadFromString("<r><x><y/></x><a/><x/></r><x/>", true, skipX));
    EXPECT_EQ(DumpDoc(doc), "r(a)");

    QStringList seen;
    const auto stopAtFirst = [&](TqbXMLNode *n, bool &, bool &Stop) {
        seen << n->Name();
        Stop = true;
    };
    EXPECT_FALSE(doc.LoadFromString("<a/><b/>", true, stopAtFirst));
    EXPECT_EQ(seen, QStringList({"a"}));
    EXPECT_EQ(DumpDoc(doc), "a");

    // A stop inside an element drops the elements still being read; finished top-level ones stay.
    const auto stopAtC = [](TqbXMLNode *n, bool &, bool &Stop) { Stop = n->Name() == "c"; };
    EXPECT_FALSE(doc.LoadFromString("<a/><b><c/><d/></b><e/>", true, stopAtC));
    EXPECT_EQ(DumpDoc(doc), "a");
}

TEST(Parse, ByteDataBlocks)
{
    auto input = [](const QByteArray &payload, quint32 count) {
        QByteArray b = Utf16("<r><&d k=\"1\">");
        b.append(char(count)).append(char(count >> 8)).append(char(count >> 16)).append(char(count >> 24));
        b.append(payload);
        return b;
    };
    TqbXML doc;
    // Odd length: the characters after the block stand at odd offsets.
    ASSERT_TRUE(doc.LoadFromBuffer(input("xyz", 3) + Utf16("</d><e/></r>", false)));
    EXPECT_EQ(DumpDoc(doc), R"(r(&d @k="1"; e))");
    EXPECT_EQ(doc.NodeByPath("r\\d", false)->ByteStream()->data(), "xyz");
    EXPECT_EQ(doc.NodeByPath("r\\d", false)->ByteStream()->pos(), 0);

    // A count larger than what remains: no payload, the rest is stepped over.
    EXPECT_TRUE(doc.LoadFromBuffer(input("ab", 1000)));
    EXPECT_EQ(DumpDoc(doc), R"(r(&d @k="1"))");
    EXPECT_TRUE(doc.NodeByPath("r\\d", false)->ByteStream()->data().isEmpty());
    // Fewer than four bytes for the count.
    EXPECT_TRUE(doc.LoadFromBuffer(Utf16("<&d>") + "\x01"));
    EXPECT_EQ(DumpDoc(doc), "&d");
    // A count of 0xFFFFFFFF does not wrap around.
    EXPECT_TRUE(doc.LoadFromBuffer(input("abcdef", 0xFFFFFFFFu)));
    EXPECT_EQ(DumpDoc(doc), R"(r(&d @k="1"))");
}

TEST(Parse, NestingDepthIsBounded)
{
    auto nested = [](int depth) {
        return QString("<a>").repeated(depth) + QString("</a>").repeated(depth);
    };
    TqbXML doc;
    EXPECT_TRUE(doc.LoadFromString(nested(1000)));
    EXPECT_FALSE(doc.LoadFromString(nested(1001)));
    // What was read stays: the thousand levels above the refused one.
    int depth = 0;
    for (TqbXMLNode *n = doc.MainNode(); n->Count() > 0; n = n->NodeByIndex(0))
        ++depth;
    EXPECT_EQ(depth, 1000);
    EXPECT_FALSE(doc.LoadFromString("<r/>" + QString("<a>").repeated(100000)));
    EXPECT_EQ(doc.Count(), 2);
}

// Nodes and attributes that a load made are edited, freed and reloaded like any other.
TEST(Parse, ParsedTreesEditLikeAnyOther)
{
    TqbXML doc;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(doc.LoadFromString("<r a='1' b='2'><x/><y k='v'>t</y><z/></r><s/>"));
        TqbXMLNode *r = doc.NodeByIndex(0);
        r->Attr()->DeleteByName("a");
        r->Attr()->Append("c", "3");
        r->DeleteByName("x");
        r->Nodes("y")->Attr()->Clear();
        r->Append("made")->Attr()->Append("m", "1");
        r->MoveToIndex(r->NodeByIndex(2), 0);
        doc.Delete(1);
        EXPECT_EQ(DumpDoc(doc), R"(r @b="2" @c="3"(made @m="1"; y="t"; z))");
    }
    doc.Clear();
    EXPECT_EQ(doc.Count(), 0);
    ASSERT_TRUE(doc.LoadFromString("<again/>"));
    EXPECT_EQ(DumpDoc(doc), "again");
}

// With UTF-8 as the code page, 8-bit text reads as UTF-8, large files too; a byte that is not
// UTF-8 becomes '?'.
TEST(Parse, Utf8CodePage)
{
    CodePageGuard cp("UTF-8");
    TqbXML doc;
    ASSERT_TRUE(doc.LoadFromBuffer(QByteArray("<a k=\"\xc5\x82\">\xc5\xbc\xc3\xb3\xc5\x82w</a>")));
    EXPECT_FALSE(doc.Unicode());
    EXPECT_EQ(DumpDoc(doc), R"(a @k="ł"="żółw")");
    ASSERT_TRUE(doc.LoadFromBuffer(QByteArray("<a k=\"\xc5\">\xff\xc3\xb3</a>")));
    EXPECT_EQ(DumpDoc(doc), R"(a @k="?"="?ó")");
    ASSERT_TRUE(doc.LoadFromBuffer(QByteArray("\xef\xbb\xbf<b/>")));
    EXPECT_EQ(DumpDoc(doc), "b");

    QString big = "<r>";
    for (int i = 0; i < 60000; ++i)
        big += QString::fromUtf8("<i n=\"%1\">żółw</i>").arg(i);
    big += "</r>";
    QTemporaryDir dir;
    QFile f(dir.filePath("big.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(big.toUtf8());
    f.close();
    ASSERT_GT(f.size(), 1024 * 1024); // its UTF-16 form takes large pages
    ASSERT_TRUE(doc.LoadFromFile(f.fileName()));
    TqbXML twin;
    ASSERT_TRUE(twin.LoadFromBuffer(Utf16(big)));
    EXPECT_EQ(DumpDoc(doc), DumpDoc(twin));
    EXPECT_EQ(doc.NodeByIndex(0)->NodeByIndex(59999)->Value(), QString::fromUtf8("żółw"));
}

// The same file in both encodings gives the same tree.
TEST(Parse, SampleFilesInBothEncodings)
{
    CodePageGuard cp("CP1250");
    TqbXML utf16, ansi;
    ASSERT_TRUE(utf16.LoadFromFile(NORVELA_TEST_DATA "/qbXML/sample-utf16.xml"));
    ASSERT_TRUE(ansi.LoadFromFile(NORVELA_TEST_DATA "/qbXML/sample-cp1250.xml"));
    EXPECT_TRUE(utf16.Unicode());
    EXPECT_FALSE(ansi.Unicode());
    TqbXMLNode *decl = ansi.NodeByName("xml", false, nSpec);
    ASSERT_NE(decl, nullptr);
    decl->Attr()->Items("encoding")->SetValue("UTF-16"); // the one difference between the files
    EXPECT_EQ(DumpDoc(utf16), DumpDoc(ansi));
    TqbXMLNode *n = utf16.NodeByPath("Norvela_Config\\HostNames\\N", false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Value(), QString::fromUtf8("Łódź"));
    EXPECT_EQ(utf16.NodeByPath("Norvela_Config\\Hosts\\Text", false)->Value(), QString::fromUtf8("Serwery <główne>"));
    EXPECT_EQ(utf16.NodeByPath("Norvela_Config\\Hosts\\IPRange", false)->Value(), "zakres\tlokalny");
    EXPECT_EQ(utf16.NodeByPath("Norvela_Config\\Blob", false)->CData(), QString::fromUtf8(" surowe <dane> "));
}

} // namespace
