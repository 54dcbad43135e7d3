// The process-wide window scale, its place in the main storage's read pass, and its dialog.
#include "StorageTestSupport.h"

#include "platform/ui/Screen.h"
#include "storage/QBStorageSkalaFormyEditForm.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using platform::TForm;

namespace {

// A form with one child placed by hand, so that scaling shows in its geometry.
struct TestWindow {
    // The sizes set here are the unscaled base that the expected values are worked out from.
    // Building a window does not scale it, even when the process-wide scale is already 150; that
    // waits for a read or a scale change.
    explicit TestWindow(const QString &nazwa, bool mainStorage)
        : OwnerForm(std::make_unique<TForm>())
    {
        OwnerForm->setObjectName(nazwa);
        OwnerForm->resize(200, 100);
        Child = new QWidget(OwnerForm.get());
        Child->setGeometry(10, 20, 40, 30);
        Storage = new TQBDataStorageXml(OwnerForm.get());
        Storage->SetMainDataStorage(mainStorage);
        // The handler captures this, so the struct must stay where it was built; after a move the
        // count would go to the old object.
        Storage->AfterZmianaSkali = [this](QObject *) { ++ScaleChanges; };
    }
    QSize Rozmiar() const { return OwnerForm->size(); }

    // Owns the child and the storage through Qt parenting, so the two raw pointers below are valid
    // as long as this form lives.
    std::unique_ptr<TForm> OwnerForm;
    QWidget *Child = nullptr;
    TQBDataStorageXml *Storage = nullptr;
    int ScaleChanges = 0;
};

} // namespace

TEST_F(StorageTest, StoredScaleIsClampedAndTextLeavesItAlone)
{
    // The last two cases pin down the wrap: without it -1 would clamp to 50 and 65586 to 400, the
    // reverse of what is expected. Text that is no number keeps the scale already in force.
    struct Case {
        const char *tekst;
        int wanted;
    } cases[] = {{"150", 150}, {"30", 50}, {"1000", 400}, {"abc", 125}, {"", 125},
                     // taken as a 16-bit unsigned number before the clamp: 65535 and 50
                     {"-1", 400}, {"65586", 50}};
    for (const Case &p : cases) {
        SCOPED_TRACE(p.tekst);
        // Must come before the file is written, because it sends the old document to disk and
        // would overwrite the prepared text.
        FreshStart();
        // 125 differs from the starting 100 and from both limits, so an untouched scale can be
        // told from a reset or clamped one.
        GlobalnaSkalaFormy.SetSkala(125);
        WriteSettingsFile(QStringLiteral("<MainForm><FormPos><SkalaFormy>%1</SkalaFormy></FormPos></MainForm>").arg(p.tekst));
        FormWithStorage f;
        // Showing the form is what starts the storage's read pass, and with it the change of
        // scale.
        f.ShowForm();
        EXPECT_EQ(GlobalnaSkalaFormy.Skala(), p.wanted);
        EXPECT_EQ(f.Storage->SkalaFormy(), p.wanted);
    }
}

TEST_F(StorageTest, OnlyTheMainStorageChangesTheScale)
{
    TestWindow glowne(QStringLiteral("Glowne"), true), inne(QStringLiteral("Inne"), false);
    inne.Storage->SetSkalaFormy(200);
    EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 100);
    glowne.Storage->SetSkalaFormy(150);
    // A storage that cannot set the scale still reports the process-wide one, not the 200 it was
    // given.
    EXPECT_EQ(inne.Storage->SkalaFormy(), 150);
}

TEST_F(StorageTest, ScaleChangeRescalesEveryOpenFormFromItsOldScale)
{
    TestWindow a(QStringLiteral("A"), true), b(QStringLiteral("B"), false);
    // The change goes through one storage but reaches both forms, with one event per storage. At
    // 150 the child's 10, 20, 40, 30 become 15, 30, 60, 45.
    a.Storage->SetSkalaFormy(150);
    for (TestWindow *o : {&a, &b}) {
        EXPECT_EQ(o->Rozmiar(), QSize(300, 150));
        EXPECT_EQ(o->Child->geometry(), QRect(15, 30, 60, 45));
        EXPECT_EQ(o->ScaleChanges, 1);
    }
    // Multiplying the current width by 2 would give 600; going back through the old scale gives
    // 300 / 1.5 * 2 = 400.
    a.Storage->SetSkalaFormy(200); // undo 150, then apply 200
    EXPECT_EQ(b.Rozmiar(), QSize(400, 200));
    EXPECT_EQ(b.Child->geometry(), QRect(20, 40, 80, 60));
    a.Storage->SetSkalaFormy(100);
    EXPECT_EQ(b.Rozmiar(), QSize(200, 100));
    EXPECT_EQ(b.Child->geometry(), QRect(10, 20, 40, 30));
}

// Another storage applies the current scale to its own form only, once, when it reads.
TEST_F(StorageTest, OtherStoragesScaleOnlyTheirOwnFormWhenTheyRead)
{
    // Setting the global object directly resizes no form; that is why the main window below keeps
    // its 200x100.
    GlobalnaSkalaFormy.SetSkala(150);
    TestWindow glowne(QStringLiteral("Glowne"), true), dialog(QStringLiteral("Dialog"), false);
    dialog.OwnerForm->show();
    EXPECT_EQ(dialog.Rozmiar(), QSize(300, 150));
    EXPECT_EQ(dialog.ScaleChanges, 1);
    EXPECT_EQ(glowne.Rozmiar(), QSize(200, 100));
    EXPECT_EQ(glowne.ScaleChanges, 0);
}

TEST_F(StorageTest, ScaledValuesRoundHalvesToEven)
{
    GlobalnaSkalaFormy.SetSkala(150);
    QObject owner;
    TQBDataStorageXml st(&owner);
    // At 150 the products are 22.5, 25.5, 4.5 and -4.5. Rounding halves upwards would turn 15 into
    // 23 and 3 into 5, so these inputs tell the two rules apart.
    EXPECT_EQ(st.SkalaFormy_Skaluj(15, false), 22);
    EXPECT_EQ(st.SkalaFormy_Skaluj(17, false), 26);
    EXPECT_EQ(st.SkalaFormy_Skaluj(3, false), 4);
    EXPECT_EQ(st.SkalaFormy_Skaluj(-3, false), -4);
    // A zero density is not kept: the value reads back as 96, so it cannot end up as the divisor
    // in the factor below.
    st.SetPixelsPerInch(0);
    EXPECT_EQ(st.PixelsPerInch(), 96);
    st.SetPixelsPerInch(80);
    // With true the factor also carries the screen's density over the storage's: on a 96 dpi
    // screen, 1.5 * 96 / 80 = 1.8. With false it is the scale alone.
    EXPECT_DOUBLE_EQ(st.SkalaFormyMn(true), 1.5 * platform::Screen().PixelsPerInch() / 80);
    EXPECT_DOUBLE_EQ(st.SkalaFormyMn(false), 1.5);
    EXPECT_EQ(TQBStorage::SkalaFormy_Min(), 50);
    EXPECT_EQ(TQBStorage::SkalaFormy_Max(), 400);
}

namespace {

// Runs the scale dialog with `krok` standing in for the user, and gives back the modal result.
int EdytujSkale(TQBStorage *st, const std::function<void(TSkalaFormyEditForm &)> &krok)
{
    // The hook takes the place of the modal loop, so the step runs inside SkalaFormy_Edytuj while
    // the dialog exists. The cast to a reference throws if some other form is run modally.
    TForm::TModalHook previous = TForm::SetModalHook([&](TForm &f) {
        auto &dialog = dynamic_cast<TSkalaFormyEditForm &>(f);
        krok(dialog);
        // Events queued by the step are handled before the modal result is read.
        QCoreApplication::processEvents();
        return dialog.ModalResult();
    });
    const bool ok = st->SkalaFormy_Edytuj();
    TForm::SetModalHook(previous);
    // The dialog's outcome arrives as a bool, so every ending other than acceptance counts as
    // mrCancel here.
    return ok ? platform::mrOk : platform::mrCancel;
}

} // namespace

TEST_F(StorageTest, DialogShowsItsTextsAndOpensAtTheTrackBarsStep)
{
    TestWindow glowne(QStringLiteral("Glowne"), true);
    // 125 falls between two steps of the track bar, which moves in tens of percent: it opens at 12
    // and the label says 120%.
    glowne.Storage->SetSkalaFormy(125);
    EdytujSkale(glowne.Storage, [&](TSkalaFormyEditForm &d) {
        EXPECT_EQ(d.Caption(), "Skalowanie formy");
        EXPECT_EQ(d.lblPrompt->text(), "Ustaw skalę powiększenia okien programu:");
        EXPECT_EQ(d.lblNote->text(),
                  "Uruchom program ponownie jeśli nie wszystkie elementy graficzne zostały poprawnie przeskalowane.");
        EXPECT_EQ(d.lblNote->palette().color(QPalette::WindowText), QColor(Qt::red));
        // isVisible needs the parents to be shown too, so this also proves that the dialog is on
        // screen when the step runs.
        EXPECT_TRUE(d.lblNote->isVisible());
        EXPECT_EQ(d.bb50->text(), "50%");
        EXPECT_EQ(d.bb100->text(), "100%");
        EXPECT_EQ(d.bb200->text(), "200%");
        EXPECT_EQ(d.bbOK->text(), "OK");
        EXPECT_EQ(d.bbAnuluj->text(), "Anuluj");
        // Steps 5 to 40 stand for 50% to 400%, the same limits that clamp a stored scale.
        EXPECT_EQ(d.tbSkala->minimum(), 5);
        EXPECT_EQ(d.tbSkala->maximum(), 40);
        EXPECT_EQ(d.tbSkala->value(), 12);
        EXPECT_EQ(d.lblScale->text(), "120%");
        // Opening at the rounded step must not apply it. The same holds for OK with the bar
        // unmoved: the scale stays 125 and does not drop to 120.
        EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 125);
        d.bbOK->click();
    });
    EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 125);
}

TEST_F(StorageTest, TrackBarScalesEveryWindowButTheDialogAndAnulujRestores)
{
    TestWindow glowne(QStringLiteral("Glowne"), true), inne(QStringLiteral("Inne"), false);
    QSize dialogSize;
    const int result = EdytujSkale(glowne.Storage, [&](TSkalaFormyEditForm &d) {
        dialogSize = d.size();
        // Moving the bar applies the scale at once, before OK, so cancelling has to put the
        // earlier scale back.
        d.tbSkala->setValue(15);
        EXPECT_EQ(d.lblScale->text(), "150%");
        EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 150);
        EXPECT_EQ(glowne.Rozmiar(), QSize(300, 150));
        EXPECT_EQ(inne.Child->geometry(), QRect(15, 30, 60, 45));
        EXPECT_EQ(d.size(), dialogSize);
        // The preset button works by way of the bar: it moves to step 20, and the windows follow
        // to 200%.
        d.bb200->click();
        EXPECT_EQ(d.tbSkala->value(), 20);
        EXPECT_EQ(inne.Rozmiar(), QSize(400, 200));
        d.bbAnuluj->click();
    });
    EXPECT_EQ(result, platform::mrCancel);
    EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 100);
    EXPECT_EQ(glowne.Rozmiar(), QSize(200, 100));
    EXPECT_EQ(inne.Child->geometry(), QRect(10, 20, 40, 30));
}

TEST_F(StorageTest, DialogKeysAndCloseButton)
{
    TestWindow glowne(QStringLiteral("Glowne"), true);
    // The three endings differ: Enter accepts 70, Escape cancels and restores 100, while closing
    // the window also reports mrCancel but leaves the 70 in force.
    struct Case {
        const char *opis;
        std::function<void(TSkalaFormyEditForm &)> zamknij;
        int result;
        int skala;
    } cases[] = {
        {"Enter", [](TSkalaFormyEditForm &d) { QTest::keyClick(d.tbSkala, Qt::Key_Return); }, platform::mrOk, 70},
        {"Escape", [](TSkalaFormyEditForm &d) { QTest::keyClick(d.tbSkala, Qt::Key_Escape); }, platform::mrCancel, 100},
        {"close button", [](TSkalaFormyEditForm &d) { d.close(); }, platform::mrCancel, 70},
    };
    for (const Case &p : cases) {
        SCOPED_TRACE(p.opis);
        // Two of the cases leave the scale at 70, so each round has to begin from 100 again.
        glowne.Storage->SetSkalaFormy(100);
        const int result = EdytujSkale(glowne.Storage, [&](TSkalaFormyEditForm &d) {
            d.tbSkala->setValue(7);
            p.zamknij(d);
        });
        EXPECT_EQ(result, p.result);
        EXPECT_EQ(GlobalnaSkalaFormy.Skala(), p.skala);
    }
}

TEST_F(StorageTest, DialogOfAStorageThatIsNotMainChangesNothing)
{
    TestWindow inne(QStringLiteral("Inne"), false);
    EdytujSkale(inne.Storage, [&](TSkalaFormyEditForm &d) {
        d.tbSkala->setValue(30);
        // The label follows the bar even here, though the storage is not the main one and the
        // scale itself stays at 100.
        EXPECT_EQ(d.lblScale->text(), "300%");
        d.bbOK->click();
    });
    EXPECT_EQ(GlobalnaSkalaFormy.Skala(), 100);
    EXPECT_EQ(inne.Rozmiar(), QSize(200, 100));
}
