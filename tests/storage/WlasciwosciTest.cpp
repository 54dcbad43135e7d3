// Chosen published properties of a form's components, stored as text and read back.
#include "StorageTestSupport.h"

#include "platform/core/CodePage.h"
#include "tests/LocaleGuards.h"
#include "platform/core/Errors.h"

#include <QFont>
#include <QLocale>
#include <QVariant>

// A component with a property of every kind that can be stored, and one (a font) that cannot.
class TTestComponent : public QObject
{
    Q_OBJECT
public:
    // The jump to 5 makes alClient's value differ from its position in the list, so mixing up
    // index and value would show.
    enum TAlign { alNone, alTop, alBottom, alClient = 5 };
    Q_ENUM(TAlign)
    enum TAnchorKind { akLeft = 0x1, akTop = 0x2, akRight = 0x4, akBottom = 0x8 };
    // A set of flags is stored as a bracketed list of member names, and a plain enumeration as one
    // bare name.
    Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
    Q_FLAG(TAnchors)

    enum TSmall : quint8 { sSmall = 1, sLarge = 200 };
    // 200 does not fit a signed 8-bit number and would turn into -56, for which no member name
    // exists.
    Q_ENUM(TSmall)
    enum TSigned : qint16 { uMinus = -300, uPlus = 300 };
    // The negative member checks the opposite mistake: read as unsigned 16-bit, -300 would become
    // 65236.
    Q_ENUM(TSigned)

    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(TSmall Small MEMBER Small)
    Q_PROPERTY(TSigned Signed MEMBER Signed)
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(uint Colour MEMBER Colour)
    Q_PROPERTY(char Char MEMBER Char)
    Q_PROPERTY(QChar WideChar MEMBER WideChar)
    Q_PROPERTY(bool Visible MEMBER Visible)
    Q_PROPERTY(TAlign Align MEMBER Align)
    Q_PROPERTY(TAnchors Anchors READ GetAnchors WRITE SetAnchors)
    Q_PROPERTY(double Factor MEMBER Factor)
    Q_PROPERTY(float Single MEMBER Single)
    Q_PROPERTY(QByteArray Bytes MEMBER Bytes)
    Q_PROPERTY(QVariant Variant MEMBER Variant)
    Q_PROPERTY(qlonglong Big MEMBER Big)
    Q_PROPERTY(QFont Font MEMBER Font)

    using QObject::QObject;
    TAnchors GetAnchors() const { return Anchors; }
    void SetAnchors(TAnchors v) { Anchors = v; }

    // These starting values are the ones whose texts the writing test expects, so changing one
    // means changing its row there.
    QString Caption = QStringLiteral("Pomiar");
    TSmall Small = sSmall;
    TSigned Signed = uPlus;
    int Tag = -7;
    // In decimal this is 128 * 65536 + 255 * 256 = 8453888, the text expected in the document.
    uint Colour = 0x80FF00u;
    char Char = 'x';
    QChar WideChar = QChar(0x0142);
    bool Visible = true;
    TAlign Align = alClient;
    TAnchors Anchors = TAnchors(akLeft | akTop);
    double Factor = 0.25;
    float Single = 1.5f;
    QByteArray Bytes = "abc";
    QVariant Variant = QStringLiteral("w");
    // Lies beyond the 32-bit range, so a conversion through int would lose it.
    qlonglong Big = -9000000000LL;
    QFont Font;
};

namespace {

class StoredPropertiesTest : public StorageTest
{
protected:
    // The base class goes first because it installs the private settings document that the storage
    // works on. The component sits under a panel, so finding it by name takes a search deeper than
    // the form's direct children.
    void SetUp() override
    {
        StorageTest::SetUp();
        FForma.setObjectName(QStringLiteral("Okno"));
        FPanel = new QObject(&FForma);
        FPanel->setObjectName(QStringLiteral("Panel1"));
        FComponent = new TTestComponent(FPanel); // owned by the form through its panel
        FComponent->setObjectName(QStringLiteral("Label1"));
        FStorage = new TQBDataStorageXml(&FForma);
    }
    void TearDown() override
    {
        // Tests change the default locale for the whole process, so it has to be put back here.
        QLocale::setDefault(FLocale);
        StorageTest::TearDown();
    }
    // Stores one entry and gives the text found in the document ("-" for nothing).
    QString Stored(const QString &entry)
    {
        // Replaces the whole list, so one call stores a single entry.
        FStorage->Wlasciwosci() = QStringList{entry};
        FStorage->ZapiszKomponenty();
        // The node for the form's components can be fetched even when nothing was stored, so its
        // count of children decides between a value and "-".
        TqbXMLNode *comp = WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty);
        if (comp->Count() == 0)
            return QStringLiteral("-");
        // Expects exactly one component with one property. Leftovers from an earlier entry would
        // break this, so callers that store several entries start from a clean document.
        EXPECT_EQ(comp->Count(), 1);
        EXPECT_EQ(comp->NodeByIndex(0)->Count(), 1);
        return comp->NodeByIndex(0)->NodeByIndex(0)->Value();
    }
    // Puts the text straight into the document and then runs the read, so reading is tested apart
    // from writing and can be given text the writer would not produce.
    void Load(const QString &entry, const QString &text)
    {
        FStorage->Wlasciwosci() = QStringList{entry};
        // The first dot separates component and property: "Label1.Tag" becomes the node Label1
        // with a child node Tag.
        const qsizetype dot = entry.indexOf(QLatin1Char('.'));
        WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->Nodes(entry.left(dot))->Nodes(entry.mid(dot + 1))->SetValue(text);
        FStorage->CzytajKomponenty();
    }

    // A default-constructed QLocale takes the default in force at that moment, so this holds the
    // setting from before the test body changes it.
    QLocale FLocale;
    platform::TForm FForma;
    QObject *FPanel = nullptr;
    TTestComponent *FComponent = nullptr;
    TQBDataStorageXml *FStorage = nullptr;
};

} // namespace

TEST_F(StoredPropertiesTest, EachKindIsWrittenAsText)
{
    // With a comma as the locale's separator, the expected "0.25" and "1.5" prove that the locale
    // is not used.
    QLocale::setDefault(QLocale(QLocale::Polish)); // "," as the decimal separator
    struct Case {
        const char *entry;
        const char *text;
    } cases[] = {
        {"Label1.Caption", "Pomiar"},
        {"Label1.Tag", "-7"},
        {"Label1.Colour", "8453888"},
        {"Label1.Char", "x"},
        {"Label1.WideChar", "ł"},
        {"Label1.Visible", "True"},
        {"Label1.Align", "alClient"},
        {"Label1.Anchors", "[akLeft,akTop]"},
        {"Label1.Factor", "0.25"},
        {"Label1.Single", "1.5"},
        {"Label1.Bytes", "abc"},
        {"Label1.Variant", "w"},
        {"Label1.Big", "-9000000000"},
        {"Label1.Font", "-"},    // not a kind that is stored
        {"Okno.objectName", "-"}, // the form is not among its own components
        {"Label1.Brak", "-"},
        {"Label1.Font.Size", "-"},
        {" Label1.Caption", "-"}, // blanks are not trimmed
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.entry);
        // Without an empty document the rows expecting "-" would find the value stored by the row
        // before.
        CleanStart();
        EXPECT_EQ(Stored(QString::fromUtf8(p.entry)), QString::fromUtf8(p.text));
    }
}

TEST_F(StoredPropertiesTest, StoredUnderDeclaredNamesWhateverTheEntrysCase)
{
    FComponent->Caption = QStringLiteral("Stored");
    EXPECT_EQ(Stored(QStringLiteral("label1.caption")), "Stored");
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Caption")), "Stored");
    // Compares the node names themselves, so the exact spelling counts: the lower-case entry must
    // not leak into the document.
    TqbXMLNode *label = WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->NodeByIndex(0);
    EXPECT_EQ(label->Name(), "Label1");
    EXPECT_EQ(label->NodeByIndex(0)->Name(), "Caption");

    // The list still holds the lower-case entry, so this read has to match it to the nodes under
    // their declared names.
    FComponent->Caption.clear();
    FStorage->CzytajKomponenty();
    EXPECT_EQ(FComponent->Caption, "Stored");
}

TEST_F(StoredPropertiesTest, EachKindIsReadFromText)
{
    // Bytes are stored in the code page: one of two bytes per letter here.
    tests::CodePageGuard cp("CP1250");
    // Bad text is handled by kind. Whole numbers fall back to 0, an unknown identifier leaves the
    // property as it was, and a set drops unknown members but keeps the rest. Sets also put up
    // with blanks, empty items and missing brackets: " akbottom,,[akLeft " gives 8 + 1 = 9.
    struct Case {
        const char *entry;
        const char *text;
        QVariant wanted;
        // Needed for "tak": the component's own value is true, so starting from false shows that
        // the word is not taken as true.
        QVariant start = {}; // the property's value before the read, when not the component's own
    } cases[] = {
        {"Label1.Visible", "false", false},
        {"Label1.Visible", "FALSE", false},
        {"Label1.Visible", "tak", false, false}, // no such identifier: unchanged
        {"Label1.Tag", "12", 12},
        {"Label1.Tag", "12x", 0},
        {"Label1.Big", "12x", 0LL},
        {"Label1.Colour", "255", 255u},
        {"Label1.Char", "qrs", QVariant::fromValue('q')},
        {"Label1.Char", "", QVariant::fromValue(char(0))},
        {"Label1.WideChar", "żx", QVariant::fromValue(QChar(0x017C))},
        {"Label1.Align", "ALTOP", int(TTestComponent::alTop)},
        {"Label1.Align", "alLeft", int(TTestComponent::alClient)}, // unknown identifier: unchanged
        {"Label1.Anchors", "[akRight]", int(TTestComponent::akRight)},
        {"Label1.Anchors", "[akLeft, akTop]", int(TTestComponent::akLeft | TTestComponent::akTop)},
        {"Label1.Anchors", " akbottom,,[akLeft ", int(TTestComponent::akLeft | TTestComponent::akBottom)},
        {"Label1.Anchors", "[akCos,akTop]", int(TTestComponent::akTop)},
        {"Label1.Anchors", "[]", 0},
        {"Label1.Caption", "", QString()},
        {"Label1.Bytes", "zą", QByteArray("z\xb9")},
        {"Label1.Variant", "12", QStringLiteral("12")},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(testing::Message() << p.entry << " from " << p.text);
        // The component is shared by all rows. Taking these three properties from a new one keeps
        // a row that expects no change from seeing the result of an earlier row.
        TTestComponent fresh;
        FComponent->Visible = fresh.Visible;
        FComponent->Align = fresh.Align;
        FComponent->Anchors = fresh.Anchors;
        // Drops the 7 characters of "Label1.", so every entry in this table has to begin with that
        // name.
        const QByteArray property = QByteArray(p.entry).mid(7);
        // Comes after the reset above, which would otherwise overwrite the row's own starting
        // value.
        if (p.start.isValid())
            FComponent->setProperty(property.constData(), p.start);
        CleanStart();
        Load(QString::fromUtf8(p.entry), QString::fromUtf8(p.text));
        const QVariant v = FComponent->property(property.constData());
        // The table gives enumerations and sets as int while the property returns its own type, so
        // both sides are compared as numbers.
        if (v.metaType().flags().testFlag(QMetaType::IsEnumeration) || p.wanted.metaType().id() == QMetaType::Int)
            EXPECT_EQ(v.toInt(), p.wanted.toInt());
        else
            EXPECT_EQ(v, p.wanted);
    }
}

TEST_F(StoredPropertiesTest, FloatsUseAPointUnderEveryLocale)
{
    // All four pairs are run, because a file written under one locale may be read under another.
    for (const QLocale::Language zapis : {QLocale::Polish, QLocale::English}) {
        for (const QLocale::Language odczyt : {QLocale::Polish, QLocale::English}) {
            SCOPED_TRACE(testing::Message() << "written under " << zapis << ", read under " << odczyt);
            FreshStart();
            QLocale::setDefault(QLocale(zapis));
            FComponent->Factor = 0.25;
            // Tests the precision as well: widened to double, this value would need many more
            // digits than the "1E-7" expected below.
            FComponent->Single = 1e-7f;
            FStorage->Wlasciwosci() = QStringList{"Label1.Factor", "Label1.Single"};
            FStorage->ZapiszKomponenty();
            EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Factor")), "0.25");
            EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Single")), "1E-7");
            QLocale::setDefault(QLocale(odczyt));
            // Zeroing both first means the checks can pass only through the values read back. They
            // compare exactly, so the text must carry full precision.
            FComponent->Factor = 0;
            FComponent->Single = 0;
            FStorage->CzytajKomponenty();
            EXPECT_EQ(FComponent->Factor, 0.25);
            EXPECT_EQ(FComponent->Single, 1e-7f);
        }
    }
}

// The float conversion is the one that fails: it ends the read pass, later entries stay unread
// and the pass's closing events do not fire.
TEST_F(StoredPropertiesTest, FloatThatIsNoNumberEndsTheReadPass)
{
    int reads = 0;
    FStorage->AfterCzytajWsz = [&](QObject *) { ++reads; };
    // Entries are read in the order of this list, so the faulty one stands in the middle to show
    // what happens before and after it.
    FStorage->Wlasciwosci() = QStringList{"Label1.Tag", "Label1.Factor", "Label1.Caption"};
    TqbXMLNode *label = WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->Nodes(QStringLiteral("Label1"));
    label->Nodes(QStringLiteral("Tag"))->SetValue(QStringLiteral("5"));
    label->Nodes(QStringLiteral("Factor"))->SetValue(QStringLiteral("abc"));
    label->Nodes(QStringLiteral("Caption"))->SetValue(QStringLiteral("new"));
    // The exception leaves CzytajKomponenty itself. What was read before it stays: Tag keeps the
    // new 5, while Factor and Caption hold their old values.
    EXPECT_THROW(FStorage->CzytajKomponenty(), platform::EConvertError);
    EXPECT_EQ(FComponent->Tag, 5);
    EXPECT_EQ(FComponent->Factor, 0.25);
    EXPECT_EQ(FComponent->Caption, "Pomiar");
    EXPECT_EQ(reads, 0);
}

// Members beyond the signed range of a small base, and bytes that a UTF-8 code page cannot hold,
// come back as they were.
TEST_F(StoredPropertiesTest, SmallEnumerationsAndRawBytesSurvive)
{
    // Under UTF-8 the byte b3 cannot begin a character, so the array has no text form and is
    // stored as hex digits behind a "hex:" prefix.
    platform::SetAnsiCodePage("UTF-8");
    FComponent->Small = TTestComponent::sLarge;
    FComponent->Signed = TTestComponent::uMinus;
    // The length is given because the data holds a zero byte, at which a plain string literal
    // would be cut off.
    FComponent->Bytes = QByteArray("\xb3\xf3\x00\x01", 4);
    FStorage->Wlasciwosci() = QStringList{"Label1.Small", "Label1.Signed", "Label1.Bytes"};
    FStorage->ZapiszKomponenty();
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Small")), "sLarge");
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Signed")), "uMinus");
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Bytes")), "hex:b3f30001");
    // Sends the document through the file, so the values must survive being saved and loaded, not
    // just sit in memory.
    FreshStart();
    // Sets values that differ from the stored ones, so a read that did nothing would fail the
    // checks.
    FComponent->Small = TTestComponent::sSmall;
    FComponent->Signed = TTestComponent::uPlus;
    FComponent->Bytes.clear();
    FStorage->CzytajKomponenty();
    platform::SetAnsiCodePage({});
    EXPECT_EQ(FComponent->Small, TTestComponent::sLarge);
    EXPECT_EQ(FComponent->Signed, TTestComponent::uMinus);
    EXPECT_EQ(FComponent->Bytes.toHex(), "b3f30001");
}

#include "WlasciwosciTest.moc"
