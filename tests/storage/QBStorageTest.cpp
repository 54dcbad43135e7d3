// The storage component on a form: reading at the first showing, writing at each allowed close,
// the geometry rules, the hooks and the user variables.
#include "StorageTestSupport.h"

#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"

#include <QDir>
#include <QFileInfo>
#include <limits>

using namespace platform;

namespace {

// In the order in which the values are written; the first test compares the children of FormPos
// with it by position.
const char *const kSixValues[] = {"Width", "Height", "Top", "Left", "State", "SkalaFormy"};

// Wraps the given elements as the stored geometry of section MainForm, the one a FormWithStorage
// uses by default.
QString Sekcja(const QString &formPos)
{
    return QStringLiteral("<MainForm><FormPos>%1</FormPos></MainForm>").arg(formPos);
}

} // namespace

// With nothing stored the form keeps its own geometry, yet the read pass still counts as done, so
// hiding and showing the form again does not start a second one.
TEST_F(StorageTest, FirstRunKeepsGeometryReadsOnceAndWritesAllSixValuesAtClose)
{
    FormWithStorage f;
    f.ShowForm();
    EXPECT_EQ(f.Geometria(), QRect(100, 80, 300, 200));
    EXPECT_EQ(f.ReadCount, 1);
    f.OwnerForm->hide();
    f.ShowForm();
    EXPECT_EQ(f.ReadCount, 1);

    f.CloseForm();
    // Matched by position with kSixValues, so Top (80) stands before Left (100). The state 0 is a
    // normal window and the last 100 is the scale.
    const QStringList wantedValues = {"300", "200", "80", "100", "0", "100"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\") + kSixValues[i]), wantedValues[i]) << kSixValues[i];

    // The section holds its three kinds in the order the first read created them, the values in
    // the order of writing.
    TqbXMLNode *sekcja = WspolnyXML()->xml()->NodeByName(QStringLiteral("MainForm"), false);
    ASSERT_NE(sekcja, nullptr);
    ASSERT_EQ(sekcja->Count(), 3);
    EXPECT_EQ(sekcja->NodeByIndex(0)->Name(), "FormPos");
    EXPECT_EQ(sekcja->NodeByIndex(1)->Name(), "Comp");
    EXPECT_EQ(sekcja->NodeByIndex(2)->Name(), "UserData");
    TqbXMLNode *formPos = sekcja->NodeByIndex(0);
    ASSERT_EQ(formPos->Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(formPos->NodeByIndex(i)->Name(), kSixValues[i]);
}

TEST_F(StorageTest, MovedAndResizedWindowComesBackThereInTheNextRun)
{
    {
        FormWithStorage f;
        f.ShowForm();
        f.OwnerForm->SetLeft(150);
        f.OwnerForm->SetTop(60);
        f.OwnerForm->SetClientSize(260, 340);
        f.CloseForm();
    }
    FreshStart();
    // The second form starts from the default 100, 80, 300 x 200, which differs from the expected
    // result in all four numbers, so a match can only come from what the first run stored.
    FormWithStorage g;
    g.ShowForm();
    EXPECT_EQ(g.Geometria(), QRect(150, 60, 260, 340));
}

// A maximised window stores State 2 together with the place and size it would return to, not those
// of the maximised window.
TEST_F(StorageTest, MaximisedWindowComesBackMaximisedWithItsRestoredPlaceAndSize)
{
    {
        FormWithStorage f(QStringLiteral("MainForm"), {120, 90, 280, 220});
        f.ShowForm();
        f.OwnerForm->SetWindowState(wsMaximized);
        // The change of state is let through the event loop before it is checked and before the
        // close stores it.
        QCoreApplication::processEvents();
        ASSERT_EQ(f.OwnerForm->WindowState(), wsMaximized);
        f.CloseForm();
    }
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\State")), "2");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Width")), "280");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Left")), "120");

    FreshStart();
    // Other numbers than in the first run, so that the place and size checked at the end cannot be
    // this form's own.
    FormWithStorage g(QStringLiteral("MainForm"), {10, 10, 100, 100});
    g.ShowForm();
    EXPECT_EQ(g.OwnerForm->WindowState(), wsMaximized);
    // The restored rectangle can be seen only after leaving the maximised state.
    g.OwnerForm->SetWindowState(wsNormal);
    QCoreApplication::processEvents();
    EXPECT_EQ(g.Geometria(), QRect(120, 90, 280, 220));
}

TEST_F(StorageTest, OffScreenCorrectionMovesOnlyWindowsWhollyOffTheDesktop)
{
    // QRect::right() and bottom() are the last column and row inside the rectangle. On a desktop
    // 800 wide starting at 0, right() is 799: a window at 799 still shows one column and stays,
    // one at 800 shows nothing and moves to 0. Only the coordinate that is off the desktop is
    // changed.
    const QRect d = Screen().DesktopRect();
    struct Case {
        const char *opis;
        int left, top;
        int expectedLeft, expectedTop;
    } cases[] = {
        {"wholly beyond the right edge", d.right() + 1, 50, 0, 50},
        {"one pixel column still on the desktop", d.right(), 50, d.right(), 50},
        {"wholly left of the desktop", d.left() - 300, 50, 0, 50},
        {"wholly below the desktop", 40, d.bottom() + 1, 40, 0},
        {"wholly above the desktop", 40, d.top() - 200, 40, 0},
        {"one pixel row still on the desktop", 40, d.bottom(), 40, d.bottom()},
        {"on the desktop", 40, 50, 40, 50},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.opis);
        FreshStart();
        WriteSettingsFile(Sekcja(QStringLiteral("<Width>300</Width><Height>200</Height><Top>%1</Top><Left>%2</Left>")
                              .arg(p.top)
                              .arg(p.left)));
        FormWithStorage f;
        f.ShowForm();
        EXPECT_EQ(f.OwnerForm->Left(), p.expectedLeft);
        EXPECT_EQ(f.OwnerForm->Top(), p.expectedTop);
    }
}

// Values nobody would store by hand: no sum of them overflows, no window grows beyond the desktop,
// and a size too large for the desktop is not written back to come again next run.
TEST_F(StorageTest, HostileGeometryStaysWithinTheDesktop)
{
    const QRect d = Screen().DesktopRect();
    ASSERT_FALSE(d.isEmpty());
    // Left at 2147483647 with a width of 300 has a right edge that does not fit in an int, so a
    // plain addition would overflow before any comparison with the desktop.
    const QString maks = QString::number(std::numeric_limits<int>::max());
    const QString min = QString::number(std::numeric_limits<int>::min());
    struct Case {
        const char *opis;
        // The texts stand in the order width, height, top, left, while the wanted QRect is left,
        // top, width, height.
        QString width, height, top, left;
        QRect wanted;
    } cases[] = {
        {"largest Left", "300", "200", "80", maks, {0, 80, 300, 200}},
        {"smallest Left", "300", "200", "80", min, {0, 80, 300, 200}},
        {"largest Top", "300", "200", maks, "100", {100, 0, 300, 200}},
        {"smallest Top", "300", "200", min, "100", {100, 0, 300, 200}},
        {"width of Qt's largest window", "16777215", "200", "80", "100", {100, 80, d.width(), 200}},
        {"height of 32767", "300", "32767", "80", "100", {100, 80, 300, d.height()}},
        {"everything at the largest int", maks, maks, maks, maks, {0, 0, d.width(), d.height()}},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.opis);
        FreshStart();
        WriteSettingsFile(Sekcja(QStringLiteral("<Width>%1</Width><Height>%2</Height><Top>%3</Top><Left>%4</Left>")
                              .arg(p.width, p.height, p.top, p.left)));
        FormWithStorage f;
        f.ShowForm();
        // Place and size are corrected separately: an impossible coordinate becomes 0 and an
        // excessive size becomes the desktop's, while the values that fit are kept as stored.
        EXPECT_EQ(f.Geometria(), p.wanted);
        f.CloseForm();
        // Checked after the close, since that is when the form's size is stored again.
        EXPECT_LE(Wartosc(QStringLiteral("MainForm\\FormPos\\Width")).toInt(), d.width());
        EXPECT_LE(Wartosc(QStringLiteral("MainForm\\FormPos\\Height")).toInt(), d.height());
    }
}

// A window state the platform does not have is ignored; the rest of the geometry still applies.
TEST_F(StorageTest, StoredStateOutsideItsRangeIsIgnored)
{
    // The first two lie just outside the range from wsNormal (0) to wsMaximized (2); the third is
    // the largest int.
    for (const char *stan : {"3", "-1", "2147483647"}) {
        SCOPED_TRACE(stan);
        FreshStart();
        WriteSettingsFile(Sekcja(QStringLiteral("<Width>250</Width><Height>150</Height><Top>40</Top><Left>30</Left><State>%1</State>")
                              .arg(QLatin1String(stan))));
        FormWithStorage f;
        f.ShowForm();
        EXPECT_EQ(f.Geometria(), QRect(30, 40, 250, 150));
        EXPECT_EQ(f.OwnerForm->WindowState(), wsNormal);
    }
}

// A settings file the program creates is UTF-16 text with its byte-order mark.
TEST_F(StorageTest, NewSettingsFileIsUtf16WithAByteOrderMark)
{
    CleanStart();
    {
        FormWithStorage f;
        f.ShowForm();
        f.CloseForm();
    }
    // The run is ended before the bytes are looked at, so that they are those a finished program
    // leaves.
    FreshStart();
    const QByteArray b = Bajty();
    ASSERT_TRUE(b.startsWith("\xFF\xFE")) << b.left(16).toHex().toStdString();
    // Each UTF-16 unit takes two bytes, and so does the mark; an odd size would mean a cut or
    // mixed text.
    EXPECT_EQ(b.size() % 2, 0);
    EXPECT_TRUE(Tekst().contains(QStringLiteral("<Width>300</Width>"))) << Tekst().toStdString();
}

// Each value is judged by itself: Left is a number and is taken, while Top, Width and Height stay
// 80, 300 and 200. "12x" counts as no number at all, not as 12, and an empty element does not
// count as 0.
TEST_F(StorageTest, ValuesThatAreNotIntegersKeepTheFormsOwn)
{
    WriteSettingsFile(Sekcja(QStringLiteral("<Width>abc</Width><Height>12x</Height><Top></Top><Left>250</Left>"
                                     "<State>x</State><SkalaFormy>duzo</SkalaFormy>")));
    FormWithStorage f;
    f.ShowForm();
    EXPECT_EQ(f.Geometria(), QRect(250, 80, 300, 200));
    EXPECT_EQ(f.OwnerForm->WindowState(), wsNormal);
    EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 100);
}

// The two sizeable borders take the stored size even with the property off; the dialog and single
// borders keep the form's own, and the last case shows that the property alone is enough for a
// dialog.
TEST_F(StorageTest, SizeableFormsTakeTheStoredSizeEvenWithoutZachowajSizeFormy)
{
    struct Case {
        TFormBorderStyle styl;
        bool keepSize;
        QSize wantedValue;
    } cases[] = {
        {bsSizeable, false, {333, 222}},
        {bsSizeToolWin, false, {333, 222}},
        {bsDialog, false, {300, 200}},
        {bsSingle, false, {300, 200}},
        {bsDialog, true, {333, 222}},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(testing::Message() << "border style " << p.styl << ", ZachowajSizeFormy " << p.keepSize);
        FreshStart();
        WriteSettingsFile(Sekcja(QStringLiteral("<Width>333</Width><Height>222</Height>")));
        FormWithStorage f;
        // Border and property are set before the first showing, because the stored size is applied
        // then.
        f.OwnerForm->SetBorderStyle(p.styl);
        f.Storage->SetZachowajSizeFormy(p.keepSize);
        f.ShowForm();
        EXPECT_EQ(QSize(f.OwnerForm->Width(), f.OwnerForm->Height()), p.wantedValue);
    }
}

TEST_F(StorageTest, InactiveStorageNeitherReadsNorWrites)
{
    WriteSettingsFile(Sekcja(QStringLiteral("<Width>333</Width>")));
    FormWithStorage f;
    f.Storage->SetAktywny(false);
    f.ShowForm();
    // Moving the form gives a close something new to store; the section has no Left, so any write
    // would show.
    f.OwnerForm->SetLeft(10);
    f.CloseForm();
    EXPECT_EQ(f.ReadCount, 0);
    EXPECT_EQ(f.OwnerForm->Width(), 300);
    // Wartosc answers "-" for an element that does not exist, unlike the empty text of an element
    // without a value.
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Left")), "-");
}

TEST_F(StorageTest, EveryShowingReadsWhenNotOnlyTheFirst)
{
    FormWithStorage f;
    f.Storage->SetTylkoPierwszeShow(false);
    f.ShowForm();
    f.CloseForm(); // stores 100, 80
    // Moved while closed: the next showing reads again and puts back the 100 stored by the close,
    // where a form that reads only once would stay at 5.
    f.OwnerForm->SetLeft(5);
    f.ShowForm();
    EXPECT_EQ(f.ReadCount, 2);
    EXPECT_EQ(f.OwnerForm->Left(), 100);
}

// The storage puts itself between the form and its handlers. At showing it reads first and then
// calls the form's OnShow; at closing it asks the form's OnCloseQuery first and writes only if
// that allows it. So two closes give two queries but a single AfterZapiszWsz.
TEST_F(StorageTest, HandlersOfTheFormAreChainedAndPutBack)
{
    auto forma = std::make_unique<TForm>();
    forma->setObjectName(QStringLiteral("Okno"));
    QStringList order;
    bool allow = false;
    forma->OnShow = [&](QObject *) { order << "form OnShow"; };
    forma->OnCloseQuery = [&](QObject *, bool &CanClose) {
        order << "form OnCloseQuery";
        CanClose = allow;
    };
    // Created after the form's handlers are set, so there is something to chain; handlers assigned
    // later would replace the storage's hooks. The form is the parent and owns it.
    auto *st = new TQBDataStorageXml(forma.get());
    st->AfterCzytajWsz = [&](QObject *) { order << "AfterCzytajWsz"; };
    st->AfterZapiszWsz = [&](QObject *) { order << "AfterZapiszWsz"; };

    forma->show();
    forma->close(); // refused by the form's own handler: nothing is written
    allow = true;
    forma->close();
    EXPECT_EQ(order, QStringList({"AfterCzytajWsz", "form OnShow", "form OnCloseQuery", "form OnCloseQuery",
                                      "AfterZapiszWsz"}));

    // Deleting a child early is allowed, as QObject takes it off its parent's list. From here the
    // form must call its own handlers alone, with no read or write around them.
    delete st;
    order.clear();
    forma->show();
    forma->close();
    EXPECT_EQ(order, QStringList({"form OnShow", "form OnCloseQuery"}));
}

TEST_F(StorageTest, ReadPassFiresItsEventsInOrder)
{
    FormWithStorage f;
    QStringList order;
    // The scale is not restored, yet AfterZmianaSkali is still expected, because
    // DoAlwaysOnZmianaSkali asks for it in any case.
    f.Storage->SetZachowajSkaleFormy(false);
    // The sender's name is noted too, to show that the event passes the storage and not the form.
    f.Storage->BeforeCzytajWsz = [&](QObject *s) { order << "Before" << s->objectName(); };
    f.Storage->AfterZmianaSkali = [&](QObject *) { order << "AfterZmianaSkali"; };
    f.Storage->AfterCzytajWsz = [&](QObject *) { order << "After"; };
    f.ShowForm();
    EXPECT_EQ(order, QStringList({"Before", "QBDataStorageXml1", "AfterZmianaSkali", "After"}));

    order.clear();
    f.Storage->SetDoAlwaysOnZmianaSkali(false);
    // A pass called directly, with the form already shown. Before and After frame it even when
    // only the components are asked for.
    f.Storage->CzytajWszystko(TQBStorage::sriKomponenty);
    EXPECT_EQ(order, QStringList({"Before", "QBDataStorageXml1", "After"}));
}

// A settings file that exists but cannot be opened: the error reaches the error box after the
// form's own OnShow has run, the start hook does not fire, and a later showing does not retry.
TEST_F(StorageTest, UnreadableSettingsFileReachesTheErrorBoxAndSkipsTheStartHook)
{
    WriteSettingsFile(Sekcja(QStringLiteral("<Width>333</Width>")));
    const QByteArray przed = Bajty();
    ASSERT_TRUE(QFile::setPermissions(Plik(), {}));
    // Clearing the permission bits does not stop root from opening a file, so a run as root would
    // find it readable without this. The assertion after it confirms that the setup holds before
    // the form is tried.
    WithoutPermissionOverride withoutOverride;
    ASSERT_FALSE(QFile(Plik()).open(QIODevice::ReadOnly));
    MessageBoxInterceptor boxes;
    auto forma = std::make_unique<TForm>();
    forma->setObjectName(QStringLiteral("MainForm"));
    forma->resize(300, 200);
    int formOnShow = 0, reads = 0;
    forma->OnShow = [&](QObject *) { ++formOnShow; };
    auto *st = new TQBDataStorageXml(forma.get());
    st->AfterCzytajWsz = [&](QObject *) { ++reads; };

    forma->show();
    EXPECT_EQ(formOnShow, 1);
    EXPECT_EQ(reads, 0);
    // The stored width was 333; the form keeps its own 300 because nothing could be read.
    EXPECT_EQ(forma->Width(), 300);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(QStringLiteral("norvela.xml"))) << boxes.Boxes()[0].Text.toStdString();

    // The failed first showing counts as the first one: the form's OnShow runs again, but there is
    // no new attempt and no second error box.
    forma->hide();
    forma->show();
    EXPECT_EQ(formOnShow, 2);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    // The document holds nothing of the file, so the file is not replaced by it at the end.
    forma->close();
    WspolnyXML_Zakoncz();
    // The file still cannot be opened here, so its size is compared instead of its bytes; asking
    // for the size needs no read permission on the file.
    EXPECT_EQ(QFileInfo(Plik()).size(), przed.size());
}

TEST_F(StorageTest, UserVariablesAsTextAndUpperCaseHex)
{
    // The storage is given addresses, not values, and uses them when the form is shown and closed.
    // The variables therefore stand before the form and outlive it.
    QString tekst = QStringLiteral("zażółć <&>");
    // The bytes cover a digit pair that needs its leading zero, one that shows the upper case, and
    // a zero that must not end the value.
    unsigned char raw[3] = {0x0A, 0xFF, 0x00};
    QString blank;
    {
        FormWithStorage f;
        f.Storage->DodajZmienna(QStringLiteral("Tekst"), &tekst, 0, tiString);
        f.Storage->DodajZmienna(QStringLiteral("Raw"), raw, 3, tiRawData);
        // A size of 0 is accepted and gives an empty element, unlike the negative size below.
        f.Storage->DodajZmienna(QStringLiteral("Zero"), raw, 0, tiRawData);
        f.Storage->DodajZmienna(QStringLiteral("Tekst"), &blank, 0, tiString); // same name: first stays
        f.Storage->DodajZmienna(QStringLiteral(""), &blank, 0, tiString);
        f.Storage->DodajZmienna(QStringLiteral("Brak"), nullptr, 0, tiString);
        f.Storage->DodajZmienna(QStringLiteral("Ujemny"), raw, -1, tiRawData);
        f.ShowForm();
        f.CloseForm();
    }
    TqbXMLNode *userData = WspolnyXML()->GetNode(QStringLiteral("MainForm"), tzUserData);
    // Seven calls leave three elements: Tekst, Raw and Zero. The repeated name, the empty name,
    // the null address and the size of -1 are all dropped.
    ASSERT_EQ(userData->Count(), 3);
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\Tekst")), tekst);
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\Raw")), "0AFF00");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\Zero")), "");

    FreshStart();
    QString loadedValue;
    // Preset to values other than the stored 0A FF 00, so that a byte left unread would show.
    unsigned char loadedValues[3] = {1, 2, 3};
    FormWithStorage g;
    g.Storage->DodajZmienna(QStringLiteral("TEKST"), &loadedValue, 0, tiString); // element names ignore case
    g.Storage->DodajZmienna(QStringLiteral("raw"), loadedValues, 3, tiRawData);
    g.ShowForm();
    EXPECT_EQ(loadedValue, tekst);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(loadedValues), 3), QByteArray("\x0A\xFF\x00", 3));
}

// Two characters make one byte, in either case, and a byte the text does not supply keeps what the
// program had there. For the four bytes here, "0A0B" replaces the first two, "a0b" only the first,
// and of the ten characters in "0a0B0c0D0E" the last pair is left out. A bad pair such as "zz"
// costs only its own byte.
TEST_F(StorageTest, RawVariableTakesOnlyTextsOfAtLeastHalfItsSize)
{
    struct Case {
        const char *tekst;
        QByteArray wantedValues;
    } cases[] = {
        {"0A0B", QByteArray("\x0A\x0B\x33\x44", 4)},
        {"0", QByteArray("\x11\x22\x33\x44", 4)},
        {"a0b", QByteArray("\xA0\x22\x33\x44", 4)},     // a lone last character fills nothing
        {"0a0B0c0D0E", QByteArray("\x0A\x0B\x0C\x0D", 4)}, // longer text: Size bytes only
        {"zz0B", QByteArray("\x11\x0B\x33\x44", 4)},    // a pair that is no hex number: byte kept
        {"", QByteArray("\x11\x22\x33\x44", 4)},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.tekst);
        FreshStart();
        WriteSettingsFile(QStringLiteral("<MainForm><UserData><R>%1</R></UserData></MainForm>").arg(p.tekst));
        // Filled anew for each case with four different bytes, so the result shows which positions
        // were written.
        unsigned char rawBytes[4] = {0x11, 0x22, 0x33, 0x44};
        FormWithStorage f;
        f.Storage->DodajZmienna(QStringLiteral("R"), rawBytes, 4, tiRawData);
        f.ShowForm();
        EXPECT_EQ(QByteArray(reinterpret_cast<char *>(rawBytes), 4), p.wantedValues);
    }
}

// Both names are accepted as variables, but they meet in one element. It keeps the spelling of the
// first, "zmienna", and the value of the second, which is written later.
TEST_F(StorageTest, VariablesDifferingOnlyInCaseShareOneElement)
{
    QString mala = QStringLiteral("pierwsza"), duza = QStringLiteral("druga");
    FormWithStorage f;
    f.Storage->DodajZmienna(QStringLiteral("zmienna"), &mala, 0, tiString);
    f.Storage->DodajZmienna(QStringLiteral("ZMIENNA"), &duza, 0, tiString);
    f.ShowForm();
    f.CloseForm();
    TqbXMLNode *userData = WspolnyXML()->GetNode(QStringLiteral("MainForm"), tzUserData);
    ASSERT_EQ(userData->Count(), 1);
    EXPECT_EQ(userData->NodeByIndex(0)->Name(), "zmienna");
    EXPECT_EQ(userData->NodeByIndex(0)->Value(), "druga");

    // Emptied so that the texts checked next can only come from the read, which hands the one
    // stored value to both variables.
    mala.clear();
    duza.clear();
    f.Storage->CzytajZmienne();
    EXPECT_EQ(mala, "druga");
    EXPECT_EQ(duza, "druga");
}

// Without a form the storage hooks nothing and keeps no geometry, but its variables work.
TEST_F(StorageTest, StorageWithoutAFormStoresOnlyWhatTheProgramAsksFor)
{
    QObject owner;
    owner.setObjectName(QStringLiteral("Modul"));
    QString v = QStringLiteral("x");
    auto *st = new TQBDataStorageXml(&owner);
    st->DodajZmienna(QStringLiteral("V"), &v, 0, tiString);
    // With no form there is no showing or closing to start a pass, so the program calls it
    // directly.
    st->ZapiszWszystko(TQBStorage::sriKomponenty | TQBStorage::sriZmienne);
    EXPECT_EQ(Wartosc(QStringLiteral("Modul\\UserData\\V")), "x");
    // Not even an empty FormPos element is made for an owner that has no geometry.
    EXPECT_EQ(Wartosc(QStringLiteral("Modul\\FormPos")), "-");
}
