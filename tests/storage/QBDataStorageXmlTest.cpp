// The XML backend: where each value lives in the shared document, and its events.
#include "StorageTestSupport.h"

namespace {

// Opens the backend's operations to the test.
class Backend : public TQBDataStorageXml
{
public:
    using TQBDataStorageXml::TQBDataStorageXml;
    using TQBDataStorageXml::CzytajWartosc;
    using TQBDataStorageXml::OtworzPlik;
    using TQBDataStorageXml::UstawTypDanych;
    using TQBDataStorageXml::ZamknijPlik;
    using TQBDataStorageXml::ZapiszWartosc;
};

} // namespace

TEST_F(StorageTest, ComponentValuesAreSplitAtTheFirstPointOnly)
{
    QObject wlasciciel;
    wlasciciel.setObjectName(QStringLiteral("Okno"));
    Backend b(&wlasciciel);
    void *plik = nullptr;
    ASSERT_TRUE(b.OtworzPlik({}, plik, true));
    ASSERT_TRUE(b.UstawTypDanych(plik, tzKomponenty));
    struct Case {
        const char *nazwa;
        const char *sciezka; // nullptr: neither written nor found
    } cases[] = {
        {"Label1.Caption", "Okno\\Comp\\Label1\\Caption"},
        {"Panel1.Font.Size", "Okno\\Comp\\Panel1\\Font.Size"},
        {"BezKropki", nullptr},
        {".Caption", nullptr},
        {"Label1.", nullptr},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.nazwa);
        b.ZapiszWartosc(plik, p.nazwa, QStringLiteral("v"));
        QString w = QStringLiteral("przed");
        EXPECT_EQ(b.CzytajWartosc(plik, p.nazwa, w), p.sciezka != nullptr);
        if (p.sciezka) {
            EXPECT_EQ(w, "v");
            EXPECT_EQ(Wartosc(p.sciezka), "v");
        } else {
            EXPECT_EQ(w, "przed");
        }
    }
    EXPECT_EQ(WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->Count(), 2);
    // An element that exists with no text is found, empty.
    b.ZapiszWartosc(plik, QStringLiteral("Label1.Tag"), QString());
    QString w = QStringLiteral("przed");
    EXPECT_TRUE(b.CzytajWartosc(plik, QStringLiteral("label1.TAG"), w));
    EXPECT_EQ(w, "");
    b.ZamknijPlik(plik, true);
}

TEST_F(StorageTest, ReadingCreatesTheKindsButNoValues)
{
    QObject wlasciciel;
    wlasciciel.setObjectName(QStringLiteral("Okno"));
    TqbXMLNode *odebrany = nullptr;
    TqbXML *dokument = nullptr;
    TQBDataStorageXml st(&wlasciciel);
    st.OnCzytajZmienne = [&](QObject *s, TqbXML *xml, TqbXMLNode *node) {
        EXPECT_EQ(s, &st);
        dokument = xml;
        odebrany = node;
    };
    st.CzytajWszystko(TQBStorage::sriKomponenty | TQBStorage::sriZmienne);
    EXPECT_EQ(dokument, WspolnyXML()->xml());
    EXPECT_EQ(odebrany, WspolnyXML()->GetNode(QStringLiteral("Okno"), tzUserData));
    TqbXMLNode *sekcja = WspolnyXML()->xml()->NodeByName(QStringLiteral("Okno"), false);
    ASSERT_NE(sekcja, nullptr);
    ASSERT_EQ(sekcja->Count(), 2);
    EXPECT_EQ(sekcja->NodeByIndex(0)->Name(), "Comp");
    EXPECT_EQ(sekcja->NodeByIndex(1)->Name(), "UserData");
    EXPECT_EQ(WspolnyXML()->xml()->NodeByName(QStringLiteral("global"), false), nullptr)
        << "no global handler, no global element";
}

TEST_F(StorageTest, VariableEventsRunInTheirOrderWithTheirElements)
{
    QObject wlasciciel;
    wlasciciel.setObjectName(QStringLiteral("Okno"));
    TQBDataStorageXml st(&wlasciciel);
    QStringList kolejnosc;
    auto zapisz = [&](const char *nazwa) {
        return [&kolejnosc, nazwa](QObject *, TqbXML *, TqbXMLNode *node) {
            kolejnosc << QStringLiteral("%1:%2").arg(nazwa, node->Name());
        };
    };
    st.OnZapiszZmienne = zapisz("OnZapiszZmienne");
    st.OnZapiszZmienneGlobal = zapisz("OnZapiszZmienneGlobal");
    st.OnCzytajZmienne = zapisz("OnCzytajZmienne");
    st.OnCzytajZmienneGlobal = zapisz("OnCzytajZmienneGlobal");
    st.ZapiszZmienne();
    st.CzytajZmienne();
    st.ZapiszKomponenty(); // no variables in this pass, no variable events
    EXPECT_EQ(kolejnosc, QStringList({"OnZapiszZmienne:UserData", "OnZapiszZmienneGlobal:global",
                                      "OnCzytajZmienneGlobal:global", "OnCzytajZmienne:UserData"}));
}

TEST_F(StorageTest, SectionFollowsTheOwnersNameWhileAutoSekcja)
{
    QObject wlasciciel;
    wlasciciel.setObjectName(QStringLiteral("Pierwsza"));
    TQBDataStorageXml st(&wlasciciel);
    EXPECT_EQ(st.Sekcja(), "Pierwsza");
    st.SetSekcja(QStringLiteral("Inna"));
    EXPECT_EQ(st.Sekcja(), "Pierwsza");
    wlasciciel.setObjectName(QStringLiteral("Druga"));
    st.ZapiszZmienne(); // each pass takes the owner's name again
    EXPECT_EQ(st.Sekcja(), "Druga");
    EXPECT_NE(WspolnyXML()->xml()->NodeByName(QStringLiteral("Druga"), false), nullptr);

    st.SetAutoSekcja(false);
    st.SetSekcja(QStringLiteral("Inna"));
    st.ZapiszZmienne();
    EXPECT_EQ(st.Sekcja(), "Inna");
    EXPECT_EQ(st.GetDataNode(), WspolnyXML()->GetNode(QStringLiteral("Inna"), tzUserData));
    EXPECT_EQ(TQBDataStorageXml::GetSekcjaNode(QStringLiteral("INNA")),
              WspolnyXML()->xml()->NodeByName(QStringLiteral("Inna"), false));
    st.SetAutoSekcja(true);
    EXPECT_EQ(st.Sekcja(), "Druga");
}

TEST_F(StorageTest, ZapiszDoPlikuWritesNowAndPlain)
{
    TQBDataStorageXml::GetSekcjaNode(QStringLiteral("S"))->Nodes(QStringLiteral("a"))->SetValue(QStringLiteral("1"));
    TQBDataStorageXml::ZapiszDoPliku();
    const QString t = Tekst();
    EXPECT_TRUE(t.contains(QStringLiteral("<S>"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("<a>1</a>"))) << t.toStdString();
}
