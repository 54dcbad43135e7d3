// Chosen published properties of a form's components, stored as text and read back.
#include "StorageTestSupport.h"

#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QFont>
#include <QLocale>
#include <QVariant>

// A component with a property of every kind that can be stored, and one (a font) that cannot.
class TTestKomponent : public QObject
{
    Q_OBJECT
public:
    enum TAlign { alNone, alTop, alBottom, alClient = 5 };
    Q_ENUM(TAlign)
    enum TAnchorKind { akLeft = 0x1, akTop = 0x2, akRight = 0x4, akBottom = 0x8 };
    Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
    Q_FLAG(TAnchors)

    enum TMaly : quint8 { mMaly = 1, mDuzy = 200 };
    Q_ENUM(TMaly)
    enum TUjemny : qint16 { uMinus = -300, uPlus = 300 };
    Q_ENUM(TUjemny)

    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(TMaly Maly MEMBER Maly)
    Q_PROPERTY(TUjemny Ujemny MEMBER Ujemny)
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(uint Kolor MEMBER Kolor)
    Q_PROPERTY(char Znak MEMBER Znak)
    Q_PROPERTY(QChar ZnakW MEMBER ZnakW)
    Q_PROPERTY(bool Visible MEMBER Visible)
    Q_PROPERTY(TAlign Align MEMBER Align)
    Q_PROPERTY(TAnchors Anchors READ GetAnchors WRITE SetAnchors)
    Q_PROPERTY(double Wspolczynnik MEMBER Wspolczynnik)
    Q_PROPERTY(float Pojedyncza MEMBER Pojedyncza)
    Q_PROPERTY(QByteArray Bajty MEMBER Bajty)
    Q_PROPERTY(QVariant Wariant MEMBER Wariant)
    Q_PROPERTY(qlonglong Duza MEMBER Duza)
    Q_PROPERTY(QFont Font MEMBER Font)

    using QObject::QObject;
    TAnchors GetAnchors() const { return Anchors; }
    void SetAnchors(TAnchors v) { Anchors = v; }

    QString Caption = QStringLiteral("Pomiar");
    TMaly Maly = mMaly;
    TUjemny Ujemny = uPlus;
    int Tag = -7;
    uint Kolor = 0x80FF00u;
    char Znak = 'x';
    QChar ZnakW = QChar(0x0142);
    bool Visible = true;
    TAlign Align = alClient;
    TAnchors Anchors = TAnchors(akLeft | akTop);
    double Wspolczynnik = 0.25;
    float Pojedyncza = 1.5f;
    QByteArray Bajty = "abc";
    QVariant Wariant = QStringLiteral("w");
    qlonglong Duza = -9000000000LL;
    QFont Font;
};

namespace {

class WlasciwosciTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        FForma.setObjectName(QStringLiteral("Okno"));
        FPanel = new QObject(&FForma);
        FPanel->setObjectName(QStringLiteral("Panel1"));
        FKomponent = new TTestKomponent(FPanel); // owned by the form through its panel
        FKomponent->setObjectName(QStringLiteral("Label1"));
        FStorage = new TQBDataStorageXml(&FForma);
    }
    void TearDown() override
    {
        QLocale::setDefault(FLocale);
        StorageTest::TearDown();
    }
    // Stores one entry and gives the text found in the document ("-" for nothing).
    QString Zapisany(const QString &entry)
    {
        FStorage->Wlasciwosci() = QStringList{entry};
        FStorage->ZapiszKomponenty();
        TqbXMLNode *comp = WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty);
        if (comp->Count() == 0)
            return QStringLiteral("-");
        EXPECT_EQ(comp->Count(), 1);
        EXPECT_EQ(comp->NodeByIndex(0)->Count(), 1);
        return comp->NodeByIndex(0)->NodeByIndex(0)->Value();
    }
    void Odczytaj(const QString &entry, const QString &tekst)
    {
        FStorage->Wlasciwosci() = QStringList{entry};
        const qsizetype kropka = entry.indexOf(QLatin1Char('.'));
        WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->Nodes(entry.left(kropka))->Nodes(entry.mid(kropka + 1))->SetValue(tekst);
        FStorage->CzytajKomponenty();
    }

    QLocale FLocale;
    platform::TForm FForma;
    QObject *FPanel = nullptr;
    TTestKomponent *FKomponent = nullptr;
    TQBDataStorageXml *FStorage = nullptr;
};

} // namespace

TEST_F(WlasciwosciTest, EachKindIsWrittenAsText)
{
    QLocale::setDefault(QLocale(QLocale::Polish)); // "," as the decimal separator
    struct Case {
        const char *entry;
        const char *tekst;
    } cases[] = {
        {"Label1.Caption", "Pomiar"},
        {"Label1.Tag", "-7"},
        {"Label1.Kolor", "8453888"},
        {"Label1.Znak", "x"},
        {"Label1.ZnakW", "ł"},
        {"Label1.Visible", "True"},
        {"Label1.Align", "alClient"},
        {"Label1.Anchors", "[akLeft,akTop]"},
        {"Label1.Wspolczynnik", "0.25"},
        {"Label1.Pojedyncza", "1.5"},
        {"Label1.Bajty", "abc"},
        {"Label1.Wariant", "w"},
        {"Label1.Duza", "-9000000000"},
        {"Label1.Font", "-"},    // not a kind that is stored
        {"Okno.objectName", "-"}, // the form is not among its own components
        {"Label1.Brak", "-"},
        {"Label1.Font.Size", "-"},
        {" Label1.Caption", "-"}, // blanks are not trimmed
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.entry);
        CleanStart();
        EXPECT_EQ(Zapisany(QString::fromUtf8(p.entry)), QString::fromUtf8(p.tekst));
    }
}

TEST_F(WlasciwosciTest, StoredUnderDeclaredNamesWhateverTheEntrysCase)
{
    FKomponent->Caption = QStringLiteral("Zapisany");
    EXPECT_EQ(Zapisany(QStringLiteral("label1.caption")), "Zapisany");
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Caption")), "Zapisany");
    TqbXMLNode *label = WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->NodeByIndex(0);
    EXPECT_EQ(label->Name(), "Label1");
    EXPECT_EQ(label->NodeByIndex(0)->Name(), "Caption");

    FKomponent->Caption.clear();
    FStorage->CzytajKomponenty();
    EXPECT_EQ(FKomponent->Caption, "Zapisany");
}

TEST_F(WlasciwosciTest, EachKindIsReadFromText)
{
    struct Case {
        const char *entry;
        const char *tekst;
        QVariant wanted;
    } cases[] = {
        {"Label1.Visible", "false", false},
        {"Label1.Visible", "FALSE", false},
        {"Label1.Visible", "tak", true}, // no such identifier: unchanged
        {"Label1.Tag", "12", 12},
        {"Label1.Tag", "12x", 0},
        {"Label1.Duza", "12x", 0LL},
        {"Label1.Kolor", "255", 255u},
        {"Label1.Znak", "qrs", QVariant::fromValue('q')},
        {"Label1.Znak", "", QVariant::fromValue(char(0))},
        {"Label1.ZnakW", "żx", QVariant::fromValue(QChar(0x017C))},
        {"Label1.Align", "ALTOP", int(TTestKomponent::alTop)},
        {"Label1.Align", "alLeft", int(TTestKomponent::alClient)}, // unknown identifier: unchanged
        {"Label1.Anchors", "[akRight]", int(TTestKomponent::akRight)},
        {"Label1.Anchors", "[akLeft, akTop]", int(TTestKomponent::akLeft | TTestKomponent::akTop)},
        {"Label1.Anchors", " akbottom,,[akLeft ", int(TTestKomponent::akLeft | TTestKomponent::akBottom)},
        {"Label1.Anchors", "[akCos,akTop]", int(TTestKomponent::akTop)},
        {"Label1.Anchors", "[]", 0},
        {"Label1.Caption", "", QString()},
        {"Label1.Bajty", "zą", platform::ToAnsi(QStringLiteral("zą"))},
        {"Label1.Wariant", "12", QStringLiteral("12")},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(testing::Message() << p.entry << " from " << p.tekst);
        TTestKomponent fresh;
        FKomponent->Visible = fresh.Visible;
        FKomponent->Align = fresh.Align;
        FKomponent->Anchors = fresh.Anchors;
        CleanStart();
        Odczytaj(QString::fromUtf8(p.entry), QString::fromUtf8(p.tekst));
        const QVariant v = FKomponent->property(QString::fromUtf8(p.entry).mid(7).toLatin1().constData());
        if (v.metaType().flags().testFlag(QMetaType::IsEnumeration) || p.wanted.metaType().id() == QMetaType::Int)
            EXPECT_EQ(v.toInt(), p.wanted.toInt());
        else
            EXPECT_EQ(v, p.wanted);
    }
}

TEST_F(WlasciwosciTest, FloatsUseAPointUnderEveryLocale)
{
    for (const QLocale::Language zapis : {QLocale::Polish, QLocale::English}) {
        for (const QLocale::Language odczyt : {QLocale::Polish, QLocale::English}) {
            SCOPED_TRACE(testing::Message() << "written under " << zapis << ", read under " << odczyt);
            FreshStart();
            QLocale::setDefault(QLocale(zapis));
            FKomponent->Wspolczynnik = 0.25;
            FKomponent->Pojedyncza = 1e-7f;
            FStorage->Wlasciwosci() = QStringList{"Label1.Wspolczynnik", "Label1.Pojedyncza"};
            FStorage->ZapiszKomponenty();
            EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Wspolczynnik")), "0.25");
            EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Pojedyncza")), "1E-7");
            QLocale::setDefault(QLocale(odczyt));
            FKomponent->Wspolczynnik = 0;
            FKomponent->Pojedyncza = 0;
            FStorage->CzytajKomponenty();
            EXPECT_EQ(FKomponent->Wspolczynnik, 0.25);
            EXPECT_EQ(FKomponent->Pojedyncza, 1e-7f);
        }
    }
}

// The float conversion is the one that fails: it ends the read pass, later entries stay unread
// and the pass's closing events do not fire.
TEST_F(WlasciwosciTest, FloatThatIsNoNumberEndsTheReadPass)
{
    int reads = 0;
    FStorage->AfterCzytajWsz = [&](QObject *) { ++reads; };
    FStorage->Wlasciwosci() = QStringList{"Label1.Tag", "Label1.Wspolczynnik", "Label1.Caption"};
    TqbXMLNode *label = WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->Nodes(QStringLiteral("Label1"));
    label->Nodes(QStringLiteral("Tag"))->SetValue(QStringLiteral("5"));
    label->Nodes(QStringLiteral("Wspolczynnik"))->SetValue(QStringLiteral("abc"));
    label->Nodes(QStringLiteral("Caption"))->SetValue(QStringLiteral("nowy"));
    EXPECT_THROW(FStorage->CzytajKomponenty(), platform::EConvertError);
    EXPECT_EQ(FKomponent->Tag, 5);
    EXPECT_EQ(FKomponent->Wspolczynnik, 0.25);
    EXPECT_EQ(FKomponent->Caption, "Pomiar");
    EXPECT_EQ(reads, 0);
}

// Members beyond the signed range of a small base, and bytes that a UTF-8 code page cannot hold,
// come back as they were.
TEST_F(WlasciwosciTest, SmallEnumerationsAndRawBytesSurvive)
{
    platform::SetAnsiCodePage("UTF-8");
    FKomponent->Maly = TTestKomponent::mDuzy;
    FKomponent->Ujemny = TTestKomponent::uMinus;
    FKomponent->Bajty = QByteArray("\xb3\xf3\x00\x01", 4);
    FStorage->Wlasciwosci() = QStringList{"Label1.Maly", "Label1.Ujemny", "Label1.Bajty"};
    FStorage->ZapiszKomponenty();
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Maly")), "mDuzy");
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Ujemny")), "uMinus");
    EXPECT_EQ(Wartosc(QStringLiteral("Okno\\Comp\\Label1\\Bajty")), "hex:b3f30001");
    FreshStart();
    FKomponent->Maly = TTestKomponent::mMaly;
    FKomponent->Ujemny = TTestKomponent::uPlus;
    FKomponent->Bajty.clear();
    FStorage->CzytajKomponenty();
    platform::SetAnsiCodePage({});
    EXPECT_EQ(FKomponent->Maly, TTestKomponent::mDuzy);
    EXPECT_EQ(FKomponent->Ujemny, TTestKomponent::uMinus);
    EXPECT_EQ(FKomponent->Bajty.toHex(), "b3f30001");
}

#include "WlasciwosciTest.moc"
