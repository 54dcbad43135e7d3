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

// The name is cut at its first point: "Panel1.Font.Size" becomes element Panel1 with a child named
// "Font.Size". A name without a point, or with nothing before or after it, is refused both ways.
TEST_F(StorageTest, ComponentValuesAreSplitAtTheFirstPointOnly)
{
    QObject owner;
    owner.setObjectName(QStringLiteral("Okno"));
    // Declared after its owner so that it is destroyed first; in the other order the owner's
    // destructor would delete its child, an object on the stack.
    Backend b(&owner);
    void *file = nullptr;
    ASSERT_TRUE(b.OtworzPlik({}, file, true));
    // The kind is chosen after opening and before any value: it is what puts the values under
    // Comp.
    ASSERT_TRUE(b.UstawTypDanych(file, tzKomponenty));
    struct Case {
        const char *nazwa;
        const char *path; // nullptr: neither written nor found
    } cases[] = {
        {"Label1.Caption", "Okno\\Comp\\Label1\\Caption"},
        {"Panel1.Font.Size", "Okno\\Comp\\Panel1\\Font.Size"},
        {"BezKropki", nullptr},
        {".Caption", nullptr},
        {"Label1.", nullptr},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.nazwa);
        b.ZapiszWartosc(file, p.nazwa, QStringLiteral("v"));
        // The preset text shows that a failed read leaves the argument alone, which an empty
        // string could not tell from a value found empty.
        QString w = QStringLiteral("przed");
        EXPECT_EQ(b.CzytajWartosc(file, p.nazwa, w), p.path != nullptr);
        if (p.path) {
            EXPECT_EQ(w, "v");
            EXPECT_EQ(Wartosc(p.path), "v");
        } else {
            EXPECT_EQ(w, "przed");
        }
    }
    // Of the five names only Label1 and Panel1 got an element; a refused name leaves none behind,
    // not even an empty one.
    EXPECT_EQ(WspolnyXML()->GetNode(QStringLiteral("Okno"), tzKomponenty)->Count(), 2);
    // An element that exists with no text is found, empty.
    b.ZapiszWartosc(file, QStringLiteral("Label1.Tag"), QString());
    QString w = QStringLiteral("przed");
    // The case differs from the written "Label1.Tag" on purpose: both parts of the name are
    // matched without regard to case.
    EXPECT_TRUE(b.CzytajWartosc(file, QStringLiteral("label1.TAG"), w));
    EXPECT_EQ(w, "");
    b.ZamknijPlik(file, true);
}

TEST_F(StorageTest, ReadingCreatesTheKindsButNoValues)
{
    QObject owner;
    owner.setObjectName(QStringLiteral("Okno"));
    TqbXMLNode *received = nullptr;
    TqbXML *dokument = nullptr;
    TQBDataStorageXml st(&owner);
    st.OnCzytajZmienne = [&](QObject *s, TqbXML *xml, TqbXMLNode *node) {
        EXPECT_EQ(s, &st);
        dokument = xml;
        received = node;
    };
    // Only components and variables are asked for, so the section must end up with Comp and
    // UserData, in that order, and no FormPos.
    st.CzytajWszystko(TQBStorage::sriKomponenty | TQBStorage::sriZmienne);
    EXPECT_EQ(dokument, WspolnyXML()->xml());
    EXPECT_EQ(received, WspolnyXML()->GetNode(QStringLiteral("Okno"), tzUserData));
    // With false a missing element comes back as null, so the check does not itself create what it
    // looks for.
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
    QObject owner;
    owner.setObjectName(QStringLiteral("Okno"));
    TQBDataStorageXml st(&owner);
    QStringList order;
    // Each handler notes its event and the element it was given. The name is captured by value
    // because the handler outlives this call.
    auto save = [&](const char *nazwa) {
        return [&order, nazwa](QObject *, TqbXML *, TqbXMLNode *node) {
            order << QStringLiteral("%1:%2").arg(nazwa, node->Name());
        };
    };
    st.OnZapiszZmienne = save("OnZapiszZmienne");
    st.OnZapiszZmienneGlobal = save("OnZapiszZmienneGlobal");
    st.OnCzytajZmienne = save("OnCzytajZmienne");
    st.OnCzytajZmienneGlobal = save("OnCzytajZmienneGlobal");
    st.ZapiszZmienne();
    st.CzytajZmienne();
    st.ZapiszKomponenty(); // no variables in this pass, no variable events
    // Writing runs the form's own variables first and the global ones last; reading runs them the
    // other way round.
    EXPECT_EQ(order, QStringList({"OnZapiszZmienne:UserData", "OnZapiszZmienneGlobal:global",
                                      "OnCzytajZmienneGlobal:global", "OnCzytajZmienne:UserData"}));
}

TEST_F(StorageTest, SectionFollowsTheOwnersNameWhileAutoSekcja)
{
    QObject owner;
    owner.setObjectName(QStringLiteral("Pierwsza"));
    TQBDataStorageXml st(&owner);
    EXPECT_EQ(st.Sekcja(), "Pierwsza");
    st.SetSekcja(QStringLiteral("Inna"));
    // While AutoSekcja is on, a section set by hand has no effect.
    EXPECT_EQ(st.Sekcja(), "Pierwsza");
    owner.setObjectName(QStringLiteral("Druga"));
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
    // Switching AutoSekcja on again takes the owner's present name at once, with no pass in
    // between.
    st.SetAutoSekcja(true);
    EXPECT_EQ(st.Sekcja(), "Druga");
}

TEST_F(StorageTest, ZapiszDoPlikuWritesNowAndPlain)
{
    TQBDataStorageXml::GetSekcjaNode(QStringLiteral("S"))->Nodes(QStringLiteral("a"))->SetValue(QStringLiteral("1"));
    // No component, form or close is involved: the static call alone must bring the new element to
    // the file.
    TQBDataStorageXml::ZapiszDoPliku();
    const QString t = Tekst();
    EXPECT_TRUE(t.contains(QStringLiteral("<S>"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("<a>1</a>"))) << t.toStdString();
}
