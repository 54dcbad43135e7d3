// Object serialization over Qt properties: text forms by kind, nested objects, string lists and
// objects that store themselves.
#include "XmlTestUtil.h"
#include "platform/core/Errors.h"

#include <QLocale>
#include <QSize>
#include <QStringListModel>
#include <gtest/gtest.h>

using namespace qbxmltest;

class TSerInner : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Depth MEMBER FDepth)
public:
    int FDepth = 0;
};

class TSerSample : public QObject {
    Q_OBJECT
public:
    enum TKolor { kRed, kGreen, kBlue };
    Q_ENUM(TKolor)
    enum TOpcja { oA = 1, oB = 2, oC = 4, oAll = 7 };
    Q_DECLARE_FLAGS(TOpcje, TOpcja)
    Q_FLAG(TOpcje)

    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(bool Visible MEMBER FVisible)
    Q_PROPERTY(uint Big MEMBER FBig)
    Q_PROPERTY(qint64 Huge MEMBER FHuge)
    Q_PROPERTY(QChar Letter MEMBER FLetter)
    Q_PROPERTY(char Narrow MEMBER FNarrow)
    Q_PROPERTY(TKolor Kolor MEMBER FKolor)
    Q_PROPERTY(TOpcje Opcje READ Opcje WRITE SetOpcje)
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
    TOpcje Opcje() const { return FOpcje; }
    void SetOpcje(TOpcje v) { FOpcje = v; }
    int FCount = 0;
    bool FVisible = false;
    uint FBig = 0;
    qint64 FHuge = 0;
    QChar FLetter;
    char FNarrow = 0;
    TKolor FKolor = kRed;
    TOpcje FOpcje;
    double FRatio = 0;
    float FSingle = 0;
    QString FText;
    QByteArray FAnsi;
    QVariant FAny;
    QStringList FLines;
    TSerInner FInnerObject;
    TSerInner *FInner = &FInnerObject;
    TSerInner *FNobody = nullptr;
    QSize FSize;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TSerSample::TOpcje)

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

struct LocaleGuard {
    explicit LocaleGuard(const QLocale &l) { QLocale::setDefault(l); }
    ~LocaleGuard() { QLocale::setDefault(QLocale::c()); }
};

TEST(Serialize, TextFormsByKind)
{
    CodePageGuard cp("CP1250");
    LocaleGuard pl(QLocale(QLocale::Polish, QLocale::Poland));
    TSerSample s;
    s.setObjectName("sample");
    s.FCount = 5;
    s.FVisible = true;
    s.FBig = 4294967295u;
    s.FHuge = -9000000000LL;
    s.FLetter = QChar(0x0142);
    s.FNarrow = '\xb3';
    s.FKolor = TSerSample::kBlue;
    s.FOpcje = TSerSample::oA | TSerSample::oC;
    s.FRatio = 1.5;
    s.FSingle = 0.1f;
    s.FText = "a<b";
    s.FAnsi = "\xb3\xf3";
    s.FAny = 42;
    s.FLines = {"x", "y"};
    s.FInnerObject.FDepth = 9;
    TqbXMLNode n;
    n.WriteObject(&s);
    EXPECT_EQ(Dump(&n).toStdString(),
              "(objectName=\"sample\"; Count=\"5\"; Visible=\"True\"; Big=\"-1\"; Huge=\"-9000000000\"; "
              "Letter=\"ł\"; Narrow=\"ł\"; Kolor=\"kBlue\"; Opcje=\"[oA,oC]\"; Ratio=\"1.5\"; "
              "Single=\"0.1\"; Text=\"a&lt;b\"; Ansi=\"łó\"; Any=\"42\"; Lines(Items(i=\"x\"; i=\"y\")); "
              "Inner(objectName; Depth=\"9\"); Nobody; ReadOnly=\"11\")");

    TSerSample r;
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
    EXPECT_EQ(r.FKolor, TSerSample::kBlue);
    EXPECT_EQ(r.FOpcje, TSerSample::oA | TSerSample::oC);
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
    n.Nodes("Opcje")->SetValue(" [ oc , nothing,OB ] ");
    n.Nodes("Kolor")->SetValue("KGREEN");
    n.Nodes("Visible")->SetValue("yes");  // not a member name: unchanged
    n.Nodes("Count")->SetValue("12x");    // not a number: 0
    n.Nodes("Letter");                    // empty: character 0
    TSerSample r;
    r.FVisible = true;
    r.FCount = 7;
    r.FLetter = 'q';
    r.FText = "untouched";
    r.FOpcje = TSerSample::oA;
    n.ReadObject(&r);
    EXPECT_EQ(r.FOpcje, TSerSample::oB | TSerSample::oC);
    EXPECT_EQ(r.FKolor, TSerSample::kGreen);
    EXPECT_TRUE(r.FVisible);
    EXPECT_EQ(r.FCount, 0);
    EXPECT_EQ(r.FLetter, QChar(0));
    EXPECT_EQ(r.FText, "untouched");

    n.Nodes("Ratio")->SetValue("1.5");
    {
        LocaleGuard pl(QLocale(QLocale::Polish, QLocale::Poland));
        n.ReadObject(&r);
        EXPECT_DOUBLE_EQ(r.FRatio, 1.5);
    }
    n.Nodes("Ratio")->SetValue("abc");
    EXPECT_THROW(n.ReadObject(&r), platform::EConvertError);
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
    n.Nodes("Count")->SetValue("8");
    n.ReadObject(&s);
    EXPECT_EQ(s.FLoaded, "mine");
    EXPECT_EQ(s.FCount, 3);

    s.FProperties = true;
    TqbXMLNode all;
    all.WriteObject(&s);
    EXPECT_EQ(Dump(&all).toStdString(), "(Own=\"mine\"; objectName; Count=\"3\")");
    all.Nodes("Count")->SetValue("8");
    all.ReadObject(&s);
    EXPECT_EQ(s.FCount, 8);
    all.WriteObject(nullptr);
    all.ReadObject(nullptr);
}

} // namespace

#include "SerializeTest.moc"
