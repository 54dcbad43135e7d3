// The main window's storage: restored before the start hook, and nothing starts when the settings
// file cannot be read.
#include "StorageTestSupport.h"

#include "app/MainForm.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/ui/MessageBox.h"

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
    UtworzPlik(QStringLiteral("<MainForm><FormPos><Width>250</Width><Height>400</Height><Top>30</Top>"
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

    QRect wCzasieStartu;
    const TOnDataSaveWszProc start = st->AfterCzytajWsz;
    st->AfterCzytajWsz = [&](QObject *s) {
        wCzasieStartu = QRect(form.Left(), form.Top(), form.Width(), form.Height());
        start(s);
    };
    form.DoCreate();
    form.show();
    EXPECT_EQ(wCzasieStartu, QRect(60, 30, 250, 400));
    EXPECT_EQ(ListaElementow.size(), 1u);
    EXPECT_EQ(form.lb->Count(), 1);
    EXPECT_TRUE(form.TimerRefresh->Enabled());
    EXPECT_TRUE(boxes.Boxes().empty());
    form.close();
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Width")), "250");
}

TEST_F(MainFormStorageTest, UnreadableSettingsStartNothingUntilRefreshConfiguration)
{
    UtworzPlik(QStringLiteral("<MainForm/>"));
    ASSERT_TRUE(QFile::setPermissions(Plik(), {}));
    BezOmijaniaUprawnien bezOmijania;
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
