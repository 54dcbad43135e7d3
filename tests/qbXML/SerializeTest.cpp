// Object serialization over Qt properties: text forms by kind, nested objects, string lists and
// objects that store themselves.
#include "XmlTestUtil.h"
#include "platform/core/Errors.h"

#include <QSize>
#include <QStringListModel>
#include <gtest/gtest.h>

using namespace qbxmltest;

// Each test fills a TqbXMLNode tree, either by writing a QObject with WriteObject or by hand, and
// then reads it with ReadObject into an object whose starting values show what the read changed.
// The property names of the sample classes become child node names, so the two calls meet only
// through the tree and its text. String lists can also take the direct route through WriteStrings
// and ReadStrings. TqbXMLStorageObject descendants add their own save and load hooks to the
// property pass, or replace it. Byte strings and narrow characters depend on the code page in
// force, which must be the same for writing and reading.
class TSerInner : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Depth MEMBER FDepth)
public:
    int FDepth = 0;
};

class TSerSample : public QObject {
    Q_OBJECT
public:
    enum TColour { kRed, kGreen, kBlue };
    Q_ENUM(TColour)
    enum TOption { oA = 1, oB = 2, oC = 4, oAll = 7 };
    // oAll covers bits 1, 2 and 4 together, so a value of 5 has to come out as [oA,oC] without it.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(bool Visible MEMBER FVisible)
    Q_PROPERTY(uint Big MEMBER FBig)
    Q_PROPERTY(qint64 Huge MEMBER FHuge)
    Q_PROPERTY(QChar Letter MEMBER FLetter)
    Q_PROPERTY(char Narrow MEMBER FNarrow)
    Q_PROPERTY(TColour Colour MEMBER FColour)
    Q_PROPERTY(TOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(double Ratio MEMBER FRatio)
    Q_PROPERTY(float Single MEMBER FSingle)
    Q_PROPERTY(QString Text MEMBER FText)
    Q_PROPERTY(QByteArray Ansi MEMBER FAnsi)
    Q_PROPERTY(QVariant Any MEMBER FAny)
    Q_PROPERTY(QStringList Lines MEMBER FLines)
    Q_PROPERTY(TSerInner *Inner MEMBER FInner)
    Q_PROPERTY(TSerInner *Nobody MEMBER FNobody)
    Q_PROPERTY(QSize Unsupported MEMBER FSize)
    Q_PROPERTY(int ReadOnly READ ReadOnly)

public:
    int ReadOnly() const { return 11; }
    TOptions Options() const { return FOptions; }
    void SetOptions(TOptions v) { FOptions = v; }
    int FCount = 0;
    bool FVisible = false;
    uint FBig = 0;
    qint64 FHuge = 0;
    QChar FLetter;
    char FNarrow = 0;
    TColour FColour = kRed;
    TOptions FOptions;
    double FRatio = 0;
    float FSingle = 0;
    QString FText;
    QByteArray FAnsi;
    QVariant FAny;
    QStringList FLines;
    TSerInner FInnerObject;
    // Points into this same object, so nothing here is allocated or freed. Reading fills the
    // object already pointed to, which is why the test can look for the result in FInnerObject.
    TSerInner *FInner = &FInnerObject;
    // A null object pointer still yields a node: the dump shows a bare Nobody.
    TSerInner *FNobody = nullptr;
    // QSize has no text form here, so writing skips the property without an error and the expected
    // dump has no Unsupported node.
    QSize FSize;
};

// Without these operators oA | oC would be a plain int, which cannot be assigned to a TOptions.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSerSample::TOptions)

// Enumerations on every underlying size and signedness, with members beyond the signed range.
class TSerSized : public QObject {
    Q_OBJECT
public:
    // As a signed byte 200 would be -56, and -100 below would be 156 as an unsigned one, so a
    // value fetched with the wrong signedness finds no member name.
    enum TU8 : quint8 { u8Low = 1, u8High = 200 };
    Q_ENUM(TU8)
    enum TS8 : qint8 { s8Neg = -100, s8Pos = 100 };
    Q_ENUM(TS8)
    enum TU16 : quint16 { u16Low = 1, u16High = 60000 };
    Q_ENUM(TU16)
    enum TU32 : quint32 { u32Low = 1, u32High = 4000000000u };
    Q_ENUM(TU32)
    Q_PROPERTY(TU8 U8 MEMBER FU8)
    Q_PROPERTY(TS8 S8 MEMBER FS8)
    Q_PROPERTY(TU16 U16 MEMBER FU16)
    Q_PROPERTY(TU32 U32 MEMBER FU32)
    Q_PROPERTY(QByteArray Bytes MEMBER FBytes)
public:
    TU8 FU8 = u8Low;
    TS8 FS8 = s8Pos;
    TU16 FU16 = u16Low;
    TU32 FU32 = u32Low;
    QByteArray FBytes;
};

// Saves and loads itself through the two hooks. FProperties decides whether the Qt properties are
// stored beside the Own node.
class TSerSelfStored : public TqbXMLStorageObject {
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER FCount)
public:
    bool FProperties = true;
    int FCount = 3;
    QString FLoaded;
    bool StorePropertiesInXML() override { return FProperties; }
    void SaveToXMLNode(TqbXMLNode *Node) override { Node->Nodes("Own")->SetValue("mine"); }
    void LoadFromXMLNode(TqbXMLNode *Node) override { FLoaded = Node->NodeValueDf("Own", "none"); }
};

namespace {

TEST(Serialize, TextFormsByKind)
{
    CodePageGuard cp("CP1250");
    // Polish uses a decimal comma, so the expected "1.5" proves that number texts do not follow
    // the locale.
    LocaleGuard pl(QLocale(QLocale::Polish, QLocale::Poland));
    TSerSample s;
    s.setObjectName("sample");
    s.FCount = 5;
    s.FVisible = true;
    // All 32 bits are set, so the value is written through a signed int as "-1"; reading turns
    // that back into 4294967295.
    s.FBig = 4294967295u;
    s.FHuge = -9000000000LL;
    s.FLetter = QChar(0x0142);
    // Under CP1250 byte B3 is the letter U+0142, so Narrow and Letter must give the same text.
    s.FNarrow = '\xb3';
    s.FColour = TSerSample::kBlue;
    s.FOptions = TSerSample::oA | TSerSample::oC;
    s.FRatio = 1.5;
    // Widened to double this is about 0.10000000149; the expected "0.1" needs float precision when
    // formatting.
    s.FSingle = 0.1f;
    s.FText = "a<b";
    s.FAnsi = "\xb3\xf3";
    // The text does not record the variant's type, so the integer 42 comes back as the string
    // "42".
    s.FAny = 42;
    s.FLines = {"x", "y"};
    s.FInnerObject.FDepth = 9;
    TqbXMLNode n;
    n.WriteObject(&s);
    // Nodes follow the order of the property declarations, with objectName first because it is
    // inherited from QObject. The inner object has no name, so its objectName node is empty.
    EXPECT_EQ(Dump(&n).toStdString(),
              "(objectName=\"sample\"; Count=\"5\"; Visible=\"True\"; Big=\"-1\"; Huge=\"-9000000000\"; "
              "Letter=\"ł\"; Narrow=\"ł\"; Colour=\"kBlue\"; Options=\"[oA,oC]\"; Ratio=\"1.5\"; "
              "Single=\"0.1\"; Text=\"a&lt;b\"; Ansi=\"łó\"; Any=\"42\"; Lines(Items(i=\"x\"; i=\"y\")); "
              "Inner(objectName; Depth=\"9\"); Nobody; ReadOnly=\"11\")");

    TSerSample r;
    // Reading a list appends to what is there, so this entry must survive in front of x and y.
    r.FLines = {"kept"};
    r.FInnerObject.FDepth = 0;
    n.ReadObject(&r);
    EXPECT_EQ(r.objectName(), "sample");
    EXPECT_EQ(r.FCount, 5);
    EXPECT_TRUE(r.FVisible);
    EXPECT_EQ(r.FBig, 4294967295u);
    EXPECT_EQ(r.FHuge, -9000000000LL);
    EXPECT_EQ(r.FLetter, QChar(0x0142));
    EXPECT_EQ(r.FNarrow, '\xb3');
    EXPECT_EQ(r.FColour, TSerSample::kBlue);
    EXPECT_EQ(r.FOptions, TSerSample::oA | TSerSample::oC);
    EXPECT_DOUBLE_EQ(r.FRatio, 1.5);
    EXPECT_FLOAT_EQ(r.FSingle, 0.1f);
    EXPECT_EQ(r.FText, "a<b");
    EXPECT_EQ(r.FAnsi, "\xb3\xf3");
    EXPECT_EQ(r.FAny, QVariant("42"));
    EXPECT_EQ(r.FLines, QStringList({"kept", "x", "y"}));
    EXPECT_EQ(r.FInnerObject.FDepth, 9);
}

TEST(Serialize, ReadingIsLenient)
{
    TqbXMLNode n;
    // Spaces and letter case are ignored and the unknown name is skipped, leaving 4 | 2 = 6. The
    // oA set beforehand must vanish, since the set is replaced and not merged.
    n.Nodes("Options")->SetValue(" [ oc , nothing,OB ] ");
    n.Nodes("Colour")->SetValue("KGREEN");
    n.Nodes("Visible")->SetValue("yes");  // not a member name: unchanged
    n.Nodes("Count")->SetValue("12x");    // not a number: 0
    n.Nodes("Letter");                    // empty: character 0
    TSerSample r;
    r.FVisible = false;                   // what "yes" read as a truth would change
    r.FCount = 7;
    r.FLetter = 'q';
    // The tree has no Text node, and a property without a node keeps its value.
    r.FText = "untouched";
    r.FOptions = TSerSample::oA;
    n.ReadObject(&r);
    EXPECT_EQ(r.FOptions, TSerSample::oB | TSerSample::oC);
    EXPECT_EQ(r.FColour, TSerSample::kGreen);
    EXPECT_FALSE(r.FVisible);
    EXPECT_EQ(r.FCount, 0);
    EXPECT_EQ(r.FLetter, QChar(0));
    EXPECT_EQ(r.FText, "untouched");

    n.Nodes("Ratio")->SetValue("1.5");
    {
        LocaleGuard pl(QLocale(QLocale::Polish, QLocale::Poland));
        n.ReadObject(&r);
        EXPECT_DOUBLE_EQ(r.FRatio, 1.5);
    }
    // Unlike the integer "12x", which reads as 0, a malformed floating-point text throws.
    n.Nodes("Ratio")->SetValue("abc");
    EXPECT_THROW(n.ReadObject(&r), platform::EConvertError);
}

TEST(Serialize, EnumerationsOfEverySizeByName)
{
    TSerSized s;
    s.FU8 = TSerSized::u8High;
    s.FS8 = TSerSized::s8Neg;
    s.FU16 = TSerSized::u16High;
    s.FU32 = TSerSized::u32High;
    TqbXMLNode n;
    n.WriteObject(&s);
    // The texts are checked before reading back, so numbers written and read symmetrically could
    // not pass for names.
    EXPECT_EQ(n.NodeValueDf("U8", ""), "u8High");
    EXPECT_EQ(n.NodeValueDf("S8", ""), "s8Neg");
    EXPECT_EQ(n.NodeValueDf("U16", ""), "u16High");
    EXPECT_EQ(n.NodeValueDf("U32", ""), "u32High");
    TSerSized r;
    n.ReadObject(&r);
    EXPECT_EQ(r.FU8, TSerSized::u8High);
    EXPECT_EQ(r.FS8, TSerSized::s8Neg);
    EXPECT_EQ(r.FU16, TSerSized::u16High);
    EXPECT_EQ(r.FU32, TSerSized::u32High);
}

// Bytes that the code page cannot hold are stored in a form that keeps each of them; bytes it
// can hold stay readable text.
TEST(Serialize, ByteStringsKeepEveryByte)
{
    // Arrays holding a zero byte are given an explicit length, as a C string would end there. The
    // "hex:41" case must itself be encoded: left as text, it would read back as the single byte
    // 41.
    const struct {
        QByteArray codePage, bytes;
        QString text;
    } cases[] = {
        {"UTF-8", QByteArray("\xb3\xf3\x00\x01", 4), "hex:b3f30001"},
        {"UTF-8", "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", "zażółć"},
        {"UTF-8", "hex:41", "hex:6865783a3431"}, // text that looks like the stored form
        {"UTF-8", "hex:zz", "hex:6865783a7a7a"},
        {"UTF-8", "", ""},
        {"CP1250", "\xb3\xf3", "łó"},
        {"CP1250", "\x81", "hex:81"}, // a byte CP1250 leaves undefined
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.codePage.toStdString() + " " + c.bytes.toHex().toStdString());
        CodePageGuard cp(c.codePage);
        TSerSized s;
        s.FBytes = c.bytes;
        TqbXMLNode n;
        n.WriteObject(&s);
        // The default "-" tells a missing node from an empty one: the empty byte string must give
        // an existing node with empty text.
        EXPECT_EQ(n.NodeValueDf("Bytes", "-"), c.text);
        TSerSized r;
        n.ReadObject(&r);
        EXPECT_EQ(r.FBytes.toHex(), c.bytes.toHex());
    }
    // Hand-written texts: only a well-formed hex form is read as bytes.
    CodePageGuard cp("UTF-8");
    // Hex digits may be upper case, but the prefix may not. An odd digit count, as in "hex:abc",
    // leaves plain text, while "hex:" alone means no bytes. The first pair spells out its type so
    // that the braced ones can follow it.
    for (const auto &[text, bytes] : {std::pair<QString, QByteArray>{"hex:00FF", QByteArray("\x00\xff", 2)},
                                      {"hex:abc", "hex:abc"}, {"hex:", ""}, {"HEX:41", "HEX:41"}}) {
        TqbXMLNode n;
        n.Nodes("Bytes")->SetValue(text);
        TSerSized r;
        n.ReadObject(&r);
        EXPECT_EQ(r.FBytes.toHex(), bytes.toHex()) << text.toStdString();
    }
}

TEST(Serialize, StringLists)
{
    TqbXMLNode n;
    n.WriteStrings({"a", "b"});
    EXPECT_EQ(Dump(&n).toStdString(), "(Items(i=\"a\"; i=\"b\"))");
    QStringList ss{"c"};
    n.ReadStrings(ss);
    EXPECT_EQ(ss, QStringList({"c", "a", "b"}));
    n.WriteStrings({"d"}); // a second write keeps the first
    EXPECT_EQ(n.Nodes("Items")->Count(), 3);

    // A string list model is stored as its strings, and reading appends to them as it does for a
    // plain list.
    QStringListModel model(QStringList{"m1", "m2"});
    TqbXMLNode m;
    m.WriteObject(&model);
    QStringListModel back(QStringList{"old"});
    m.ReadObject(&back);
    EXPECT_EQ(back.stringList(), QStringList({"old", "m1", "m2"}));

    TqbXMLNode empty;
    QStringList none;
    empty.ReadStrings(none);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(empty.Count(), 1); // "Items" is made, empty
}

TEST(Serialize, StorageObjects)
{
    TSerSelfStored s;
    s.FProperties = false;
    TqbXMLNode n;
    n.WriteObject(&s);
    EXPECT_EQ(Dump(&n).toStdString(), "(Own=\"mine\")");
    // Added by hand to show that with FProperties off a matching node is ignored: Count stays 3
    // while the load hook still runs.
    n.Nodes("Count")->SetValue("8");
    n.ReadObject(&s);
    EXPECT_EQ(s.FLoaded, "mine");
    EXPECT_EQ(s.FCount, 3);

    s.FProperties = true;
    TqbXMLNode all;
    all.WriteObject(&s);
    // The object's own hook writes first, and the properties follow it.
    EXPECT_EQ(Dump(&all).toStdString(), "(Own=\"mine\"; objectName; Count=\"3\")");
    all.Nodes("Count")->SetValue("8");
    all.ReadObject(&s);
    EXPECT_EQ(s.FCount, 8);
    // A null object is accepted in both directions without an exception.
    all.WriteObject(nullptr);
    all.ReadObject(nullptr);
}

} // namespace

#include "SerializeTest.moc"
