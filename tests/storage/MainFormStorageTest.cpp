// The main window's storage: restored before the start hook, and nothing starts when the settings
// file cannot be read.
#include "StorageTestSupport.h"

#include "app/MainForm.h"
#include "app/TrayIcon.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/ui/MessageBox.h"

#include <functional>

namespace {

// A loopback host only; this configuration is loaded but never probed here.
const char kKonfiguracja[] = "<Norvela_Config><Params><Refresh>60</Refresh><TimeOut>100</TimeOut></Params>"
                             "<Hosts><host address=\"127.0.0.1\" name=\"petla\"/></Hosts></Norvela_Config>";

class MainFormStorageTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        platform::SetExecutableFileName(FDir.filePath(QStringLiteral("norvela")));
        QFile cfg(FDir.filePath(QStringLiteral("norvela.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(kKonfiguracja);
        ListaElementow.clear();
    }
    void TearDown() override
    {
        ListaElementow.clear();
        platform::SetExecutableFileName({});
        StorageTest::TearDown();
    }
};

} // namespace

TEST_F(MainFormStorageTest, WindowIsRestoredAndThenTheStartHookLoadsTheConfiguration)
{
    WriteSettingsFile(QStringLiteral("<MainForm><FormPos><Width>250</Width><Height>400</Height><Top>30</Top>"
                              "<Left>60</Left><State>0</State><SkalaFormy>100</SkalaFormy></FormPos></MainForm>"));
    platform::MessageBoxInterceptor boxes;
    TMainForm form;
    TQBDataStorageXml *st = form.QBDataStorageXml1;
    EXPECT_EQ(st->parent(), &form);
    EXPECT_TRUE(st->Aktywny() && st->AutoSekcja() && st->TylkoPierwszeShow() && st->ZachowajPozFormy() &&
                st->ZachowajSizeFormy() && st->ZachowajSkaleFormy() && st->PrzesunOknoJesliZaEkranem() &&
                st->MainDataStorage() && st->DoAlwaysOnZmianaSkali());
    EXPECT_EQ(st->Sekcja(), "MainForm");
    EXPECT_TRUE(st->Wlasciwosci().isEmpty());

    QRect duringStart;
    const TOnDataSaveWszProc start = st->AfterCzytajWsz;
    st->AfterCzytajWsz = [&](QObject *s) {
        duringStart = QRect(form.Left(), form.Top(), form.Width(), form.Height());
        start(s);
    };
    form.DoCreate();
    form.show();
    EXPECT_EQ(duringStart, QRect(60, 30, 250, 400));
    EXPECT_EQ(ListaElementow.size(), 1u);
    EXPECT_EQ(form.lb->Count(), 1);
    EXPECT_TRUE(form.TimerRefresh->Enabled());
    EXPECT_TRUE(boxes.Boxes().empty());
    form.close();
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Width")), "250");
}

TEST_F(MainFormStorageTest, UnreadableSettingsStartNothingUntilRefreshConfiguration)
{
    WriteSettingsFile(QStringLiteral("<MainForm/>"));
    ASSERT_TRUE(QFile::setPermissions(Plik(), {}));
    WithoutPermissionOverride withoutOverride;
    platform::MessageBoxInterceptor boxes;
    TMainForm form;
    form.DoCreate();
    form.show();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(QStringLiteral("norvela.xml")));
    EXPECT_TRUE(ListaElementow.empty());
    EXPECT_EQ(form.lb->Count(), 0);
    EXPECT_FALSE(form.TimerRefresh->Enabled());

    form.Odwiekonfiguracje1->OnClick(form.Odwiekonfiguracje1);
    EXPECT_EQ(ListaElementow.size(), 1u);
    EXPECT_TRUE(form.TimerRefresh->Enabled());
    EXPECT_EQ(form.lb->Count(), 0) << "the rows come with the first pass the timer starts";
    form.close();
}

// "Show in tray" reaches the settings file only while it is on: the file of a user who never turned
// it on, or turned it off again, is the file of before, byte for byte. The offscreen platform has
// no tray: the command is disabled there, and a choice made on a desktop with a tray is kept.
TEST_F(MainFormStorageTest, ShowInTrayIsKeptAcrossRunsAndStoredOnlyWhileOn)
{
    platform::MessageBoxInterceptor boxes;
    // One run of the program: the window shown, used, closed and destroyed, the settings written.
    const auto run = [&](const std::function<void(TMainForm &)> &use) {
        {
            TMainForm form;
            form.DoCreate();
            form.show();
            use(form);
            form.close();
        }
        FreshStart();
    };
    // Where a tray exists the user can choose.
    const auto choose = [](TMainForm &form, bool on) {
        form.ShowInTray1->SetEnabled(true);
        if (form.ShowInTray1->Checked() != on)
            form.ShowInTray1->Click();
        EXPECT_EQ(form.TrayIcon()->Shown(), on);
    };

    run([](TMainForm &form) {
        const auto &items = form.PopupMenu1->Items();
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items[items.size() - 2], form.ShowInTray1) << "the last command but the latency chart";
        EXPECT_FALSE(form.ShowInTray1->Enabled()) << "no tray offscreen";
        EXPECT_FALSE(form.ShowInTray1->Checked());
        EXPECT_FALSE(form.TrayIcon()->Visible());
    });
    const QByteArray untouched = Bajty();
    ASSERT_FALSE(untouched.isEmpty());
    EXPECT_FALSE(Tekst().contains(QStringLiteral("ShowInTray")));

    run([&](TMainForm &form) { choose(form, true); });
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\ShowInTray")), "T");

    run([&](TMainForm &form) {
        EXPECT_TRUE(form.ShowInTray1->Checked()) << "restored";
        EXPECT_FALSE(form.ShowInTray1->Enabled());
        EXPECT_TRUE(form.TrayIcon()->Shown());
        EXPECT_FALSE(form.TrayIcon()->Visible()) << "no tray to show it in";
    });
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\ShowInTray")), "T") << "a run without a tray keeps it";

    run([&](TMainForm &form) { choose(form, false); });
    EXPECT_EQ(Bajty(), untouched);
    run([](TMainForm &form) { EXPECT_FALSE(form.ShowInTray1->Checked()); });
}

// "Notify on changes" and "Down after" come back at the next start; at their defaults they leave the
// settings file as it is without them, and a stored value out of range is not taken.
TEST_F(MainFormStorageTest, NotifyChoicesComeBackAndLeaveNoTraceAtTheirDefaults)
{
    CleanStart();
    platform::MessageBoxInterceptor boxes;
    // One run of the window: what it shows at start as "notify, checked sub-items", then `change`.
    auto run = [&](const std::function<void(TMainForm &)> &change) {
        TMainForm form;
        form.DoCreate();
        form.show();
        QString shown = form.NotifyOnChanges1->Checked() ? QStringLiteral("on") : QStringLiteral("off");
        for (const platform::TMenuItem *item : form.DownAfter1->Items())
            if (item->Checked())
                shown += QLatin1Char(' ') + item->Name();
        change(form);
        form.close();
        FreshStart();
        return shown.toStdString();
    };
    auto failedProbes = [](TMainForm &form, int n) { form.DownAfter1->Items()[size_t(n - 1)]->Click(); };

    EXPECT_EQ(run([](TMainForm &) {}), "off FailedProbes2");
    const QByteArray untouched = Bajty();
    ASSERT_FALSE(untouched.isEmpty());
    EXPECT_FALSE(Tekst().contains(QStringLiteral("Notify"))) << Tekst().toStdString();
    EXPECT_FALSE(Tekst().contains(QStringLiteral("Failures")));

    EXPECT_EQ(run([&](TMainForm &form) {
                  form.NotifyOnChanges1->Click();
                  failedProbes(form, 5);
              }),
              "off FailedProbes2");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\NotifyOnChanges")), "T");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\UserData\\FailuresForDown")), "5");

    EXPECT_EQ(run([&](TMainForm &form) {
                  form.NotifyOnChanges1->Click();
                  failedProbes(form, 2);
              }),
              "on FailedProbes5");
    EXPECT_EQ(Bajty(), untouched) << "back at the defaults, the file is as it was";

    // Choosing the checked sub-item again keeps its mark.
    EXPECT_EQ(run([&](TMainForm &form) {
                  failedProbes(form, 2);
                  EXPECT_TRUE(form.DownAfter1->Items()[1]->Checked());
              }),
              "off FailedProbes2");
    EXPECT_EQ(Bajty(), untouched);

    for (const char *stored : {"11", "0", "-1", "x", ""}) {
        WriteSettingsFile(QStringLiteral("<MainForm><UserData><NotifyOnChanges>2</NotifyOnChanges><FailuresForDown>%1"
                                  "</FailuresForDown></UserData></MainForm>")
                       .arg(QLatin1String(stored)));
        EXPECT_EQ(run([](TMainForm &) {}), "off FailedProbes2") << stored;
    }
}
