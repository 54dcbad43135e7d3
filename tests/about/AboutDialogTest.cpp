/*
 * Checks the about dialog by driving its real window with simulated keys and clicks, without ever
 * entering a modal loop. A hook takes the loop's place: the dialog's Show builds the window, the
 * hook runs the test's checks on it, and Show then frees it. The mode, the code and the user panel
 * belong to the dialog, so they last from one window to the next, while the typed text starts
 * afresh. Process starts and the version query are likewise replaced for the tests that need it
 * and put back afterwards.
 */
#include "about/QBKody.h"
#include "about/QBMarvoAboutDialog.h"
#include "about/QBMarvoAboutDialog_Form.h"
#include "platform/core/Shell.h"
#include "platform/ui/Screen.h"
#include "tests/about/AboutTestUtil.h"

#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using platform::TForm;

// Counts by type among the forms the screen lists, so other forms do not matter. It needs no
// pointer to the dialog, which a test may have deleted by then.
int AboutWindows()
{
    int n = 0;
    for (TForm *f : platform::Screen().Forms())
        n += qobject_cast<TMarvoAboutForm *>(f) != nullptr;
    return n;
}

class AboutDialog : public ::testing::Test {
protected:
    void SetUp() override { dlg->SetNazwaProgramu("Norvela"); }

    // Shows the window; `inside` runs while it is up, in place of the modal loop.
    void ShowWith(const std::function<void(TMarvoAboutForm &)> &inside)
    {
        // Returning 0 ends the "loop" even when the window is still open, so Show has to clean up
        // both after a close and without one. The cast is to a reference: a form of another type
        // throws instead of passing unnoticed.
        const auto previous = TForm::SetModalHook([&](TForm &f) {
            auto &form = dynamic_cast<TMarvoAboutForm &>(f);
            EXPECT_TRUE(form.isVisible());
            inside(form);
            return 0;
        });
        dlg->Show();
        TForm::SetModalHook(previous);
        EXPECT_EQ(AboutWindows(), 0); // freed by Show
    }

    static void Type(TMarvoAboutForm &form, const char *text, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClicks(&form, text, mods);
    }
    static void Enter(TMarvoAboutForm &form) { QTest::keyClick(&form, Qt::Key_Return); }

    QObject owner;
    // Owned by owner, which deletes it after the test body. A test may delete it earlier, as a
    // QObject takes itself off its parent, but must then clear this pointer.
    TQBMarvoAboutDialog *dlg = new TQBMarvoAboutDialog(&owner);
};

TEST_F(AboutDialog, ShowsTheNameInBoldAndTheFileVersion)
{
    // This test program carries a version block of 1.0.0.2, read when the dialog was created.
    EXPECT_EQ(dlg->WersjaPliku().FileVersion, "1.0.0.2");
    ShowWith([](TMarvoAboutForm &form) {
        EXPECT_EQ(form.Caption(), "O programie");
        EXPECT_EQ(form.LabelNazwa->text(), "Norvela");
        EXPECT_TRUE(form.LabelNazwa->font().bold());
        // 16 points at 96 dpi: 16 * 96 / 72 = 21.33, so 21 pixels. It is the full size, from which
        // a name that is too wide shrinks.
        EXPECT_EQ(form.LabelNazwa->font().pixelSize(), 21);
        EXPECT_EQ(form.LabelWersja->text(), "v1.0.0.2");
        EXPECT_EQ(form.LabelWersja->geometry(), QRect(48, 25, 161, 19));
        EXPECT_EQ(form.size(), QSize(223, 179));
        EXPECT_FALSE(form.ShapePU->isVisible());
        for (QLabel *l : std::initializer_list<QLabel *>{form.Label18, form.Label19, form.Label20, form.Label21, form.Label22, form.Label23})
            EXPECT_FALSE(l->text().isEmpty());

        // The name is really drawn: dark pixels inside its label.
        const QImage shot = form.grab().toImage();
        // The label's geometry is relative to Panel1 and the picture's to the form, so the panel's
        // position is added before pixels are read.
        const QRect name = form.LabelNazwa->geometry().translated(form.Panel1->pos());
        int dark = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 80;
        EXPECT_GT(dark, 30);
    });
}

TEST_F(AboutDialog, TheLinksOpenMailAndWebThroughTheDesktop)
{
    QList<QStringList> started;
    // Records the command in place of starting a program. Each entry is the program followed by
    // its arguments, so the mail link gives two strings.
    const auto previous = platform::SetProcessStarter([&](const QString &program, const QStringList &args) {
        started << (QStringList{program} + args);
        return false; // a failure is not reported
    });
    ShowWith([&](TMarvoAboutForm &form) {
        QTest::mouseClick(form.Label18, Qt::LeftButton);
        QTest::mouseClick(form.Label19, Qt::LeftButton);
        QTest::mouseClick(form.Label20, Qt::LeftButton); // plain text: nothing
        // A failed ASSERT leaves just this lambda, so the hook and the process starter are still
        // put back.
        ASSERT_EQ(started.size(), 2);
        EXPECT_EQ(started[0], QStringList({"xdg-open", "mailto:" + form.Label18->text()}));
        EXPECT_EQ(started[1].size(), 2);
        EXPECT_TRUE(started[1][1].startsWith("http")) << started[1][1].toStdString();
        EXPECT_TRUE(started[1][1].contains(form.Label19->text())) << started[1][1].toStdString();
        EXPECT_TRUE(form.isVisible());
    });
    platform::SetProcessStarter(previous);
}

TEST_F(AboutDialog, ANameTooWideShrinksToTheLargestSizeThatFits)
{
    // With floor set, the name does not fit even at the smallest size and must stay at that size;
    // otherwise the size must lie between the two limits.
    const struct {
        const char *name;
        bool floor;
    } cases[] = {{"Norvela Host Watcher", false}, {"Norvela watches a great many hosts at once, all day long", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dlg->SetNazwaProgramu(c.name);
        ShowWith([&](TMarvoAboutForm &form) {
            const QFont font = form.LabelNazwa->font();
            EXPECT_TRUE(font.bold());
            EXPECT_LT(font.pixelSize(), 21);
            const int points = TMarvoAboutForm::kSmallestNameSize;
            if (c.floor) {
                EXPECT_EQ(font.pixelSize(), platform::MulDiv(points, 96, 72));
                return;
            }
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(c.name), 161);
            // One point larger would not fit.
            QFont larger = font;
            // Finds the point size behind the pixel size, then takes the next one: 16 pixels is 12
            // points, so the larger font is 13 points, 17 pixels. If no point size matched, larger
            // would stay equal to font and the last check would fail.
            for (int p = points; p <= 16; ++p)
                if (platform::MulDiv(p, 96, 72) == font.pixelSize())
                    larger.setPixelSize(platform::MulDiv(p + 1, 96, 72));
            EXPECT_GT(QFontMetrics(larger).horizontalAdvance(c.name), 161);
        });
    }
}

TEST_F(AboutDialog, TheCodeWithEnterTogglesTheModeEachTime)
{
    QStringList passes;
    QList<bool> modes;
    dlg->OnEnterPass = [&](QObject *sender, const QString &pass) {
        EXPECT_EQ(sender, dlg);
        passes << pass;
    };
    dlg->OnZmianaTrybu = [&](QObject *, bool tryb, bool &zamknij) {
        // Arrives as the close-after-change setting, which is off here; the window therefore stays
        // open for the second round.
        EXPECT_FALSE(zamknij);
        modes << tryb;
    };
    ShowWith([&](TMarvoAboutForm &form) {
        Type(form, "kombut");
        Enter(form);
        EXPECT_TRUE(dlg->TrybSpecjalny());
        Type(form, "KOMBUT");
        Enter(form);
        EXPECT_FALSE(dlg->TrybSpecjalny());
        EXPECT_TRUE(form.isVisible());
    });
    EXPECT_EQ(passes, QStringList({"KOMBUT", "KOMBUT"}));
    EXPECT_EQ(modes, QList<bool>({true, false}));
    // The mode outlives the window.
    dlg->SetTrybSpecjalny(true);
    // The mode was set with no window up, so the code must flip it from true to false; a window
    // starting from its own default would turn it on.
    ShowWith([&](TMarvoAboutForm &form) {
        Type(form, "kombut");
        Enter(form);
    });
    EXPECT_FALSE(dlg->TrybSpecjalny());
}

TEST_F(AboutDialog, OnlyTheCodeAloneSinceTheLastEnterToggles)
{
    QStringList passes;
    dlg->OnEnterPass = [&](QObject *, const QString &pass) { passes << pass; };
    ShowWith([&](TMarvoAboutForm &form) {
        // The whole text since the last Enter is compared, not its ending, so one extra letter in
        // front spoils it. Enter also clears the text, which is why "x", Enter, "kombut" works
        // further down.
        Type(form, "xkombut");
        Enter(form);
        EXPECT_FALSE(dlg->TrybSpecjalny());
        Type(form, "kombut", Qt::ShiftModifier); // each Shift press is typed too
        Enter(form);
        EXPECT_FALSE(dlg->TrybSpecjalny());
        Type(form, "x");
        Enter(form);
        Type(form, "kombut");
        Enter(form);
        EXPECT_TRUE(dlg->TrybSpecjalny());
    });
    ASSERT_EQ(passes.size(), 4);
    EXPECT_EQ(passes[0], "XKOMBUT");
    // Shift arrives as code 16 (0x10) before each letter, giving 12 characters for 6 letters. The
    // literal is split before B because B is a hex digit and would be read as part of the escape.
    EXPECT_EQ(passes[1], QString("\x10K\x10O\x10M\x10" "B\x10U\x10T"));
}

TEST_F(AboutDialog, TheCodeIsASettingAndAnEmptyOneNeverMatches)
{
    EXPECT_EQ(dlg->SpecialModeCode(), QString("KOMBUT")); // this build's default
    // Set in lower case although typed letters are reported in upper case: the case of the setting
    // does not matter.
    dlg->SetSpecialModeCode("zorro");
    ShowWith([&](TMarvoAboutForm &form) {
        Type(form, "kombut");
        Enter(form);
        EXPECT_FALSE(dlg->TrybSpecjalny());
        Type(form, "zorro");
        Enter(form);
        EXPECT_TRUE(dlg->TrybSpecjalny());
    });
    dlg->SetSpecialModeCode(QString());
    ShowWith([&](TMarvoAboutForm &form) {
        // Nothing typed equals the empty code, so a plain comparison would toggle. The mode is on
        // from the window before, and a toggle would show as false.
        Enter(form);
        EXPECT_TRUE(dlg->TrybSpecjalny());
    });
}

TEST_F(AboutDialog, EscapeClosesAndTheNextWindowStartsWithNothingTyped)
{
    ShowWith([&](TMarvoAboutForm &form) {
        Type(form, "kom");
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    });
    ShowWith([&](TMarvoAboutForm &form) {
        // The second half of the code: it could complete the code only if "kom" had been carried
        // over from the first window.
        Type(form, "but");
        Enter(form);
        EXPECT_FALSE(dlg->TrybSpecjalny());
    });
}

TEST_F(AboutDialog, AcceptedCodeClosesTheWindowUnlessTheHandlerKeepsIt)
{
    dlg->SetZamknijOknoPoZmianieTrybu(true);
    ShowWith([&](TMarvoAboutForm &form) {
        Type(form, "kombut");
        Enter(form);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(dlg->TrybSpecjalny());

    bool seen = false;
    // The handler gets the setting in zamknij and has the last word on closing. Clearing it keeps
    // the window open but does not undo the change of mode.
    dlg->OnZmianaTrybu = [&](QObject *, bool tryb, bool &zamknij) {
        EXPECT_FALSE(tryb);
        EXPECT_TRUE(zamknij);
        zamknij = false;
        seen = true;
    };
    ShowWith([&](TMarvoAboutForm &form) {
        Type(form, "kombut");
        Enter(form);
        EXPECT_TRUE(form.isVisible());
    });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(dlg->TrybSpecjalny());
}

TEST_F(AboutDialog, UserPanelSitsUnderTheSecondLineAndGoesBackOnClose)
{
    QWidget home;
    auto *panel = new QWidget(&home);
    panel->setGeometry(30, 30, 50, 40);
    dlg->SetPanelUser(panel);
    // Handing the panel over fixes its width at once, from 50 to 209, before any window exists;
    // its height of 40 is kept and later decides how far the window grows.
    EXPECT_EQ(panel->width(), 209);
    EXPECT_EQ(panel->minimumWidth(), 209);
    ShowWith([&](TMarvoAboutForm &form) {
        EXPECT_TRUE(form.ShapePU->isVisible());
        EXPECT_EQ(panel->parentWidget(), form.Panel1);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->geometry(), QRect(4, form.ShapePU->y() + 8, 209, 40));
        // 174 + 40 + 16 = 230 for the inner panel, and 232 for the form around it.
        EXPECT_EQ(form.Panel1->height(), 174 + 40 + 16);
        EXPECT_EQ(form.height(), form.Panel1->height() + 2);
        form.close();
        EXPECT_EQ(panel->parentWidget(), &home);
        EXPECT_TRUE(panel->isHidden());
    });
    // A window that ends without a close (its loop left some other way) still gives it back.
    ShowWith([&](TMarvoAboutForm &form) { EXPECT_EQ(panel->parentWidget(), form.Panel1); });
    EXPECT_EQ(panel->parentWidget(), &home);
    EXPECT_TRUE(panel->isHidden());

    dlg->SetPanelUser(nullptr);
    // 0 and QWIDGETSIZE_MAX are Qt's defaults, so a panel given up by the dialog can be resized
    // freely again.
    EXPECT_EQ(panel->minimumWidth(), 0);
    EXPECT_EQ(panel->maximumWidth(), QWIDGETSIZE_MAX);
    ShowWith([&](TMarvoAboutForm &form) { EXPECT_FALSE(form.ShapePU->isVisible()); });
}

TEST_F(AboutDialog, ShowAgainOrDestructionWhileShowingReleaseTheWindowOnce)
{
    ShowWith([&](TMarvoAboutForm &form) {
        // The hook is still installed here: if this call ran the modal loop again, it would enter
        // this lambda again, without end.
        dlg->Show(); // only brings the window forward
        EXPECT_EQ(AboutWindows(), 1);
        EXPECT_TRUE(form.isVisible());
        dlg->Close();
        EXPECT_FALSE(form.isVisible());
    });

    QWidget home;
    auto *panel = new QWidget(&home);
    dlg->SetPanelUser(panel);
    // Turns null when the window is destroyed, which tells a window that is merely closed from one
    // that is gone.
    QPointer<TMarvoAboutForm> window;
    ShowWith([&](TMarvoAboutForm &form) {
        window = &form;
        // Show of this same object is still running further up the stack, so after the loop it
        // must not touch the dialog's members, yet still has to free the window.
        delete dlg; // e.g. its owner goes away from inside the loop
        dlg = nullptr;
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(window); // still alive: the loop is using it
        // Keys reaching the orphaned window do nothing harmful.
        QTest::keyClicks(&form, "kombut");
        QTest::keyClick(&form, Qt::Key_Return);
    });
    // With the dialog gone, the window is still freed once the loop has ended, and the panel is
    // back with its parent instead of dying with the window.
    EXPECT_FALSE(window);
    EXPECT_EQ(panel->parentWidget(), &home);
}

// The data query fails after the size query found this program's block (the file was replaced
// in between): the window shows "v" alone, as for a program without a block, and no box.
TEST(AboutDialogVersionUnreadable, ShowsVAloneAndNoBox)
{
    const abouttest::ScopedVersionDataQuery failing(abouttest::CopiesTheBlockThenFails);
    abouttest::ExpectVAloneAndNoBox();
}

} // namespace
