// The main window against a real configuration file in a folder of the test's own.
#include "app/MainForm.h"
#include "app/PokazInfo.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "tests/ScopedEnvironment.h"
#include "tests/app/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Gives each test its own program folder with a norvela.cfg in it, and collects message boxes in
// boxes, where the tests read their text, caption and owner.
struct ConfigFile : ::testing::Test {
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it.
    QString cfg = dir.filePath("norvela.cfg");
    platform::MessageBoxInterceptor boxes;
    // Optional so that it can be set up in SetUp and ended in TearDown, while dir still exists.
    std::optional<TestProgramFolder> files;

    void SetUp() override
    {
        files.emplace(dir.path());
        // The element list is global and outlives the forms, so it is emptied before and after
        // each test.
        ListaElementow.clear();
    }
    void TearDown() override
    {
        ListaElementow.clear();
        files.reset();
    }
    // Replaces the whole file. The arguments are raw XML placed inside fixed sections, and one
    // left out gives an empty section. The file is closed on return, so the next load sees all of
    // it.
    void Write(const QByteArray &params, const QByteArray &hosts = {}, const QByteArray &names = {})
    {
        QFile f(cfg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<Norvela_Config><Params>" + params + "</Params><Hosts>" + hosts + "</Hosts><HostNames>" + names
                + "</HostNames></Norvela_Config>");
    }
    void Show(TMainForm &form)
    {
        form.show();
        // show() only asks for the window; the tests look at rows and timer after it has really
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // One line per row: "#caption" or "host|name".
    static QStringList Rows(const TMainForm &form)
    {
        QStringList out;
        for (int i = 0; i < form.lb->Count(); ++i) {
            // A list item holds, as text, an index into ListaElementow, so rows are looked up
            // through it and not by their own position.
            const TElement *e = ListaElementow.at(form.lb->Item(i).toInt()).get();
            if (auto *t = dynamic_cast<const TElement_Text *>(e))
                out << "#" + t->Tekst;
            else if (auto *h = dynamic_cast<const TElement_Host *>(e))
                out << h->Host + "|" + h->Nazwa;
        }
        return out;
    }
};

TEST_F(ConfigFile, RowsComeFromTheFileInItsOrder)
{
    Write("<Refresh>30</Refresh><TimeOut>100</TimeOut>",
          "<text value=\"Loopback\"/><host address=\"127.0.0.1\" name=\"lo\"/><Unknown address=\"x\"/>"
          "<IPRange range=\"127.0.0.2 - 127.0.0.4\"/><HOST ADDRESS=\"127.0.0.5\"/>",
          "<HostName host=\"127.0.0.3\" name=\"three\"/><hostname HOST=\"127.0.0.5\" Name=\"five\"/>");
    TMainForm form;
    Show(form);
    EXPECT_EQ(Rows(form), (QStringList{"#Loopback", "127.0.0.1|lo", "127.0.0.2|", "127.0.0.3|three", "127.0.0.4|",
                                       "127.0.0.5|five"}));
    // The file gives seconds and the timer takes milliseconds.
    EXPECT_EQ(form.TimerRefresh->Interval(), 30000u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A Refresh of 0 means "leave the period alone", not "stop": it stays at 1000 ms on the first load
// and at 7000 ms after a load that set 7, with the timer active both times.
TEST_F(ConfigFile, RefreshZeroKeepsTheTimerPeriod)
{
    Write("<Refresh>0</Refresh><TimeOut>100</TimeOut>");
    TMainForm form;
    Show(form);
    EXPECT_EQ(form.TimerRefresh->Interval(), 1000u) << "the timer's own period on the first load";
    EXPECT_TRUE(form.TimerRefresh->Active());

    Write("<Refresh>7</Refresh>");
    // The click rereads the file that was just rewritten.
    form.Odwiekonfiguracje1->Click();
    EXPECT_EQ(form.TimerRefresh->Interval(), 7000u);

    Write("<Refresh>0</Refresh>");
    form.Odwiekonfiguracje1->Click();
    EXPECT_EQ(form.TimerRefresh->Interval(), 7000u);
    EXPECT_TRUE(form.TimerRefresh->Active());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ConfigFile, FileDeletedWhileRunningGetsHeldEntriesPlusTheExample)
{
    // Not shown: no probe pass may ever start on the example's hosts.
    Write("<Refresh>30</Refresh>", "<host address=\"127.0.0.1\" name=\"lo\"/>");
    TMainForm form;
    form.Odwiekonfiguracje1->Click();
    ASSERT_EQ(ListaElementow.size(), 1u);
    ASSERT_TRUE(QFile::remove(cfg));
    // With the file gone, the reload writes a new one from the entries held in memory plus an
    // example, and reports it in a single box.
    form.Odwiekonfiguracje1->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Default configuration saved in norvela.cfg.");
    ASSERT_TRUE(QFile::exists(cfg));

    // The rows follow with the next pass; the elements and the file hold everything at once.
    ASSERT_EQ(ListaElementow.size(), 1u + 2 + 1 + 6);
    // Reads the new file on its own, apart from the form. It has 5 entries where the list has 10
    // elements, because a range is one entry in the file but several elements in the list.
    TKonfig fromFile;
    fromFile.CzytajZPliku(cfg);
    ASSERT_EQ(fromFile.Hosts().size(), 5u);
    // The held entry stands before the example's; the cast relies on that first entry being a
    // host.
    EXPECT_EQ(static_cast<const TKonfigHost_Host &>(*fromFile.Hosts()[0]).Host, "127.0.0.1");
    EXPECT_EQ(fromFile.Params().Refresh, 30u) << "the parameters held are written too";
}

// An installed program keeps its files in the user's configuration folder. When that folder cannot
// be made, the error box says so and nothing is written anywhere else.
TEST_F(ConfigFile, InstalledProgramWhoseConfigFolderCannotBeMadeShowsTheErrorBox)
{
    platform::SetInstalledBinFolder(dir.path());
    // A plain file where a folder is needed makes creating anything beneath it fail whatever the
    // user's rights, which permission bits would not do for root.
    const QString blocker = dir.filePath("not-a-folder");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    tests::ScopedEnvironment xdg("XDG_CONFIG_HOME", QFile::encodeName(blocker + "/config").constData());
    TMainForm form;
    form.Odwiekonfiguracje1->Click();
    // This setting is global, so it is reset before the checks: a failed ASSERT returns at once
    // and would leave it to later tests.
    platform::SetInstalledBinFolder({});

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(blocker + "/config/norvela")) << boxes.Boxes()[0].Text.toStdString();
    EXPECT_NE(boxes.Boxes()[0].Text, "Default configuration saved in norvela.cfg.");
    // Hidden entries are listed too, so a stray dot file would show. Only the blocker may be
    // there, which means no configuration was written beside the program instead.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"not-a-folder"}));
}

// The notice box: its caption, icon and owner unless the caller gives its own.
TEST_F(ConfigFile, PokazInfoDefaults)
{
    QWidget owner;
    PokazInfo(QStringLiteral("t"), &owner, QStringLiteral("c"));
    PokazInfo(QStringLiteral("u"));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].Owner, &owner);
    EXPECT_EQ(boxes.Boxes()[0].Caption, QStringLiteral("c"));
    EXPECT_EQ(boxes.Boxes()[1].Text, QStringLiteral("u"));
    EXPECT_EQ(boxes.Boxes()[1].Caption, QStringLiteral("Informacja"));
    EXPECT_EQ(boxes.Boxes()[1].Icon, platform::miInformation);
    EXPECT_EQ(boxes.Boxes()[1].Buttons, platform::mbOk);
    // Compared with whatever MainForm() returns at this point, as the test makes no form of its
    // own.
    EXPECT_EQ(boxes.Boxes()[1].Owner, static_cast<QWidget *>(platform::Application().MainForm()));
}

// The window shows the configuration's notices in the notice box.
TEST_F(ConfigFile, BrokenFileIsSaidInTheNoticeBox)
{
    // A value that is not a number falls back to 60 seconds, hence the 60000 ms below. The limit
    // of 2147483 in the message is the largest number of seconds whose milliseconds fit a signed
    // 32-bit integer: 2147483000 against 2147483647.
    Write("<Refresh>abc</Refresh><TimeOut>100</TimeOut>", "<host address=\"127.0.0.1\" name=\"lo\"/>");
    TMainForm form;
    form.Odwiekonfiguracje1->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Configuration file norvela.cfg:\nRefresh \"abc\" is not a whole number from 0 "
                                     "to 2147483; 60 is used instead.");
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Informacja");
    EXPECT_EQ(form.TimerRefresh->Interval(), 60000u);
}

} // namespace
