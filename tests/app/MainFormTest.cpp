#include "app/HistoryWindow.h"
#include "app/MainForm.h"
#include "app/TrayIcon.h"
#include "tests/app/ProgramFolder.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/core/Shell.h"
#include "platform/ui/MessageBox.h"
#include "tests/HangGuard.h"
#include "watch/HostTooltip.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QHelpEvent>
#include <QTest>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

using namespace platform;

namespace {

// Opens the protected steps and lets a test say whether a pass runs.
class TestForm : public TMainForm {
public:
    using TMainForm::OdswiezListe;
    using TMainForm::FWatch;
    bool running = false;
    // A pass calls into this class: stop it before this part of the window goes.
    ~TestForm() override
    {
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }

protected:
    bool PassRunning() const override { return running; }
    // Passes started by showing the window must not reach the network.
    bool ProbeHost(const QByteArray &, quint32) override { return false; }
};

void AddText(const QString &text) { ListaElementow.push_back(std::make_unique<TElement_Text>(text)); }

void AddHost(const QString &host, const QString &name, TElement_Host::TSts sts)
{
    auto e = std::make_unique<TElement_Host>(host, name);
    e->Sts = sts;
    ListaElementow.push_back(std::move(e));
}

struct MainFormFixture : ::testing::Test {
    // The configuration file lands in a folder of the test's own, whose name has a blank.
    QTemporaryDir dir;
    QString folder = dir.path() + "/my dir";
    MessageBoxInterceptor boxes;
    TestForm form;
    QImage shot;

    std::optional<TestProgramFolder> files;

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folder));
        files.emplace(folder);
        ListaElementow.clear();
        // The window's own font is not on Linux; whatever stands in for it varies by machine. The
        // pixel bounds below hold for the font the canvas tests use, at the window's size.
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(11);
        ASSERT_EQ(QFontInfo(f).family(), "DejaVu Sans");
        form.setFont(f);
    }
    // Lays the list out in the client area without showing the window (showing loads the
    // configuration).
    void Size(int w, int h)
    {
        form.SetClientSize(w, h);
        form.layout()->activate();
    }
    // Showing the window starts a pass over the elements: let it end before they change.
    void WaitForPass() { form.QBTH_Ping->WaitFor(); }
    void TearDown() override
    {
        WaitForPass();
        ListaElementow.clear();
        files.reset();
    }

    // Rows are 18 pixels high from the top of the list.
    void Paint() { shot = form.lb->viewport()->grab().toImage(); }
    QImage Row(int row) const { return shot.copy(0, row * 18, shot.width(), 18); }
    QColor Bg() const { return form.lb->Color(); }

    // Leftmost and rightmost column in a row holding a pixel that passes `match`; -1 when none.
    template <class Match>
    std::pair<int, int> Extent(int row, Match match, int from = 0) const
    {
        const QImage r = Row(row);
        int lo = -1, hi = -1;
        for (int x = from; x < r.width(); ++x)
            for (int y = 0; y < r.height(); ++y)
                if (match(r.pixelColor(x, y))) {
                    if (lo < 0)
                        lo = x;
                    hi = x;
                    break;
                }
        return {lo, hi};
    }
    static bool Blue(const QColor &c) { return c.blue() > 120 && c.red() < 100 && c.green() < 100; }
    static bool Dark(const QColor &c) { return c.red() < 100 && c.green() < 100 && c.blue() < 100; }

    // The 16 x 16 image area of a host row against image `index` of ilSts over the background.
    bool ShowsImage(int row, int index) const
    {
        QImage expected(16, 16, QImage::Format_ARGB32);
        expected.fill(Bg());
        if (index >= 0) {
            QPainter p(&expected);
            p.drawImage(0, 0, form.ilSts->Image(index));
        }
        return Row(row).copy(2, 1, 16, 16).convertToFormat(QImage::Format_ARGB32) == expected;
    }
};

TEST_F(MainFormFixture, HostRowsShowTheirStatusImageNameAndAddress)
{
    Size(217, 315);
    AddHost("10.0.0.1", "Mm", TElement_Host::hsOK);
    AddHost("10.0.0.2", "Mm", TElement_Host::hsBrak);
    AddHost("10.0.0.3", "Mm", TElement_Host::hsNieWiem);
    AddHost("10.0.0.4", "", TElement_Host::hsOK);
    AddHost("10.0.0.4", "-?-", TElement_Host::hsOK);
    form.OdswiezListe();
    Paint();

    EXPECT_TRUE(ShowsImage(0, 2)) << "answers: green ball";
    EXPECT_TRUE(ShowsImage(1, 1)) << "no answer: red ball";
    EXPECT_TRUE(ShowsImage(2, -1)) << "not probed yet: no image";
    EXPECT_EQ(Row(3), Row(4)) << "a host without a name shows -?-";

    // The image space is kept, so names line up; the name starts right after it.
    const int nameLeft = Extent(0, Dark, 18).first;
    EXPECT_EQ(Extent(1, Dark, 18).first, nameLeft);
    EXPECT_EQ(Extent(2, Dark, 18).first, nameLeft);
    EXPECT_GE(nameLeft, 2 + 16 + 2);
    EXPECT_LE(nameLeft, 2 + 16 + 2 + 2);

    // The address ends 2 pixels before the right edge.
    const QFontMetrics fm(form.lb->font());
    const int right = form.lb->viewport()->width();
    const auto [blueLeft, blueRight] = Extent(0, Blue);
    EXPECT_GE(blueLeft, right - 2 - fm.horizontalAdvance("(10.0.0.1)"));
    EXPECT_LT(blueRight, right - 2);
    EXPECT_GE(blueRight, right - 2 - 3);
}

TEST_F(MainFormFixture, InANarrowWindowTheAddressFollowsTheName)
{
    Size(90, 100);
    AddHost("192.168.100.200", "Name", TElement_Host::hsOK);
    form.OdswiezListe();
    Paint();
    const QFontMetrics fm(form.lb->font());
    const int addressX = 2 + 16 + 2 + fm.horizontalAdvance("Name") + 2;
    const auto [blueLeft, blueRight] = Extent(0, Blue);
    EXPECT_GE(blueLeft, addressX);
    EXPECT_LE(blueLeft, addressX + 2);
    // It does not fit and runs on to the right edge.
    ASSERT_GT(addressX + fm.horizontalAdvance("(192.168.100.200)"), shot.width());
    EXPECT_GE(blueRight, shot.width() - 4);
    const auto dark = Extent(0, Dark, 18);
    EXPECT_LT(dark.second, addressX);
}

// A name of megabytes paints what a name just long enough to fill the row paints, and the address
// stays past the edge; painting it costs the same as painting the short one.
TEST_F(MainFormFixture, AGiantNameLooksLikeOneThatJustFillsTheRow)
{
    Size(217, 100);
    const struct {
        QString unit;
        QString address;
    } cases[] = {
        {QStringLiteral("M"), QStringLiteral("10.0.0.1")},
        {QString::fromUtf8("\xF0\x9F\x98\x80i"), QStringLiteral("10.0.0.2")}, // surrogate pairs
        {QStringLiteral("W"), QString(1 << 20, QLatin1Char('9'))},      // a giant address too
    };
    for (const auto &c : cases) {
        ListaElementow.clear();
        AddHost(c.address, c.unit.repeated(1 << 20), TElement_Host::hsOK);
        AddHost(c.address, c.unit.repeated(200), TElement_Host::hsOK);
        form.OdswiezListe();
        Paint();
        EXPECT_EQ(Row(0), Row(1)) << c.unit.toStdString();
        EXPECT_EQ(Extent(0, Blue).first, -1) << c.unit.toStdString();
    }
}

// A host row's tooltip tells its figures as they are when it shows; captions and blank rows have none.
TEST_F(MainFormFixture, HostRowsHaveATooltipWithTheirFigures)
{
    Size(217, 100);
    AddText("Caption");
    AddHost("10.0.0.1", "gw", TElement_Host::hsOK);
    form.OdswiezListe();
    form.lb->AddItem("7"); // no such element
    EXPECT_EQ(form.lb->OnToolTip(0), "");
    EXPECT_EQ(form.lb->OnToolTip(2), "");
    EXPECT_EQ(form.lb->OnToolTip(1), "gw (10.0.0.1)\nnot probed yet");
    form.FWatch.Record("10.0.0.1", "gw", {TPingOutcome::Answered, true, 0, 420}, false);
    const QString expected = HostTooltip("10.0.0.1", "gw", form.FWatch.Figures("10.0.0.1"));
    EXPECT_TRUE(expected.contains("answered in 0.42 ms")) << expected.toStdString();

    // Through the list's own tooltip event, over the second row.
    const QPoint at(5, 18 + 5);
    QHelpEvent help(QEvent::ToolTip, at, form.lb->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.lb->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), expected);

    // A name that looks like markup shows as it is written.
    AddHost("10.0.0.2", "<b>R&D</b>", TElement_Host::hsOK);
    form.OdswiezListe();
    const QPoint third(5, 2 * 18 + 5);
    QHelpEvent overThird(QEvent::ToolTip, third, form.lb->viewport()->mapToGlobal(third));
    QApplication::sendEvent(form.lb->viewport(), &overThird);
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), "<b>R&D</b> (10.0.0.2)\nnot probed yet") << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST_F(MainFormFixture, TheArrowMarksOnlyTheRowBeingProbedWhileAPassRuns)
{
    AddText("Caption");
    AddHost("a", "A", TElement_Host::hsOK);
    AddHost("b", "B", TElement_Host::hsBrak);
    AddHost("c", "C", TElement_Host::hsNieWiem);
    form.OdswiezListe();
    form.FRefreshInd = 1;
    form.running = true;
    Paint();
    EXPECT_TRUE(ShowsImage(1, 0)) << "the arrow wins over the status";
    EXPECT_TRUE(ShowsImage(2, 1));
    EXPECT_TRUE(ShowsImage(3, -1));

    form.FRefreshInd = 3;
    Paint();
    EXPECT_TRUE(ShowsImage(1, 2));
    EXPECT_TRUE(ShowsImage(3, 0)) << "also on a host not probed before";

    form.running = false;
    Paint();
    EXPECT_TRUE(ShowsImage(3, -1)) << "no arrow once the pass has ended";
    EXPECT_TRUE(ShowsImage(1, 2));
}

TEST_F(MainFormFixture, CaptionsAreBoldAndCentredAndUnknownRowsBlank)
{
    Size(217, 100);
    AddText(QString::fromUtf8("Zakres portów:"));
    form.OdswiezListe();
    form.lb->AddItem("7");    // an index beyond the list, as for a moment after a reload
    form.lb->AddItem("x");
    Paint();
    const auto [left, right] = Extent(0, Dark);
    ASSERT_GE(left, 0);
    EXPECT_NEAR((left + right) / 2.0, shot.width() / 2.0, 2.0);
    QFont bold = form.lb->font();
    bold.setBold(true);
    const int boldWidth = QFontMetrics(bold).horizontalAdvance(QString::fromUtf8("Zakres portów:"));
    const int plainWidth = QFontMetrics(form.lb->font()).horizontalAdvance(QString::fromUtf8("Zakres portów:"));
    ASSERT_LT(plainWidth, boldWidth);
    EXPECT_GT(right - left + 1, plainWidth);
    EXPECT_LE(right - left + 1, boldWidth);

    QImage blank(shot.width(), 18, shot.format());
    blank.fill(Bg());
    EXPECT_EQ(Row(1), blank);
    EXPECT_EQ(Row(2), blank);
}

TEST(DrawTextInRect, PlacesTheTextByAlignment)
{
    QImage img(100, 40, QImage::Format_ARGB32);
    QPainter p(&img);
    TCanvas c(p);
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    c.SetFont(f);
    c.SetBrushStyle(bsClear);
    const int w = c.TextWidth("Ab"), h = c.TextHeight("Ab");
    const TRect r{10, 5, 90, 35};
    const struct {
        int ha, va;
        QPoint at;
    } cases[] = {
        {0, 0, {10 + 3, 5 + 4}},
        {1, 1, {10 + (80 - w) / 2, 5 + (30 - h) / 2}},
        {2, 2, {90 - w - 3, 35 - h - 4}},
        {7, 2, {0, 35 - h - 4}},
        {1, -1, {10 + (80 - w) / 2, 0}},
    };
    for (const auto &cs : cases) {
        img.fill(Qt::white);
        DrawTextInRect(c, r, "Ab", cs.ha, cs.va, 3, 4, false);
        QImage ref(100, 40, QImage::Format_ARGB32);
        ref.fill(Qt::white);
        QPainter rp(&ref);
        TCanvas rc(rp);
        rc.SetFont(f);
        rc.SetBrushStyle(bsClear);
        rc.TextOut(cs.at.x(), cs.at.y(), "Ab");
        rp.end();
        EXPECT_EQ(img, ref) << cs.ha << "," << cs.va;
    }
    // Clipped to the rectangle.
    img.fill(Qt::white);
    DrawTextInRect(c, {0, 0, 5, 40}, "WWWW", 0, 0, 0, 0, true);
    for (int x = 5; x < 100; ++x)
        for (int y = 0; y < 40; ++y)
            ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white));
}

TEST_F(MainFormFixture, RebuildingKeepsSelectionAndTopRowAndClampsThem)
{
    Size(217, 18 * 10);
    auto fill = [](int n) {
        ListaElementow.clear();
        for (int i = 0; i < n; ++i)
            AddHost(QString::number(i), "", TElement_Host::hsNieWiem);
    };
    fill(40);
    form.OdswiezListe();
    EXPECT_EQ(form.lb->ItemIndex(), -1) << "nothing was selected";
    form.lb->SetItemIndex(25);
    form.lb->SetTopIndex(20);
    fill(40);
    form.OdswiezListe();
    EXPECT_EQ(form.lb->Count(), 40);
    EXPECT_EQ(form.lb->ItemIndex(), 25);
    EXPECT_EQ(form.lb->TopIndex(), 20);

    fill(12);
    form.OdswiezListe();
    EXPECT_EQ(form.lb->ItemIndex(), 11) << "the selection moves to the last row";
    EXPECT_EQ(form.lb->TopIndex(), 2) << "as far down as the rows allow";
    EXPECT_EQ(form.lb->Item(11), "11");

    fill(0);
    form.OdswiezListe();
    EXPECT_EQ(form.lb->Count(), 0);
    EXPECT_EQ(form.lb->ItemIndex(), -1);
    EXPECT_EQ(form.lb->TopIndex(), 0);

    fill(5);
    form.OdswiezListe();
    EXPECT_EQ(form.lb->ItemIndex(), -1) << "still nothing selected";
}

TEST_F(MainFormFixture, FirstShowingLoadsTheConfigurationAndStartsTheTimer)
{
    form.DoCreate();
    EXPECT_EQ(form.Caption(), "Norvela");
    EXPECT_FALSE(form.TimerRefresh->Active());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.lb->Count(), int(ListaElementow.size()));
    EXPECT_GT(form.lb->Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + "/norvela.cfg"));
    ASSERT_EQ(boxes.Boxes().size(), 1u) << "the notice about the default file";
    EXPECT_TRUE(form.TimerRefresh->Active());
    EXPECT_EQ(form.TimerRefresh->Interval(), Konfig.Params().Refresh * 1000u);

    // Later showings do not load again. "Refresh configuration" loads but keeps the rows as
    // they are (the next pass brings them up to date): two rows here, from other elements.
    WaitForPass();
    ListaElementow.clear();
    AddText("a");
    AddText("b");
    form.OdswiezListe();
    form.hide();
    form.show();
    EXPECT_EQ(ListaElementow.size(), 2u);
    form.Odwiekonfiguracje1->Click();
    ASSERT_GT(ListaElementow.size(), 2u);
    EXPECT_EQ(form.lb->Count(), 2);
    EXPECT_EQ(form.lb->Item(1), "1");

    form.close();
    EXPECT_FALSE(form.TimerRefresh->Active());
    EXPECT_EQ(form.FRefreshInd, -1);
}

TEST_F(MainFormFixture, PopupMenuHoldsTheCommandsInOrder)
{
    QStringList captions, names;
    for (TMenuItem *item : form.PopupMenu1->Items()) {
        captions << item->Caption();
        names << item->Name();
    }
    // The four commands in their order, then what the program adds below them.
    EXPECT_EQ(captions, QStringList({"Refresh now", "-", "Refresh configuration", "Edit configuration file", "-",
                                     "About", "-", "History", "Notify on changes", "Down after", "Show in tray",
                                     "Latency chart"}));
    EXPECT_EQ(names, QStringList({"Odwieteraz1", "N2", "Odwiekonfiguracje1", "Edytujplikkonfiguracyjny1", "N1",
                                  "Oprogramie1", "N3", "History1", "NotifyOnChanges1", "DownAfter1", "ShowInTray1",
                                  "LatencyChart1"}));
    QStringList downAfter;
    for (TMenuItem *item : form.DownAfter1->Items())
        downAfter << item->Caption();
    EXPECT_EQ(downAfter, QStringList({"1 failed probe", "2 failed probes", "3 failed probes", "4 failed probes",
                                      "5 failed probes", "6 failed probes", "7 failed probes", "8 failed probes",
                                      "9 failed probes", "10 failed probes"}));
    EXPECT_EQ(form.lb->PopupMenu(), form.PopupMenu1);
}

// The tray's balls in the colours of the rows' balls, and grey.
TEST(TrayIcon, BallsInGreyGreenAndRed)
{
    const struct {
        TTrayColour colour;
        int red, green, blue; // which channels lead at the ball's centre: 1 leads, 0 does not
    } cases[] = {{TTrayColour::Grey, 1, 1, 1}, {TTrayColour::Green, 0, 1, 0}, {TTrayColour::Red, 1, 0, 0}};
    for (const auto &c : cases) {
        for (int size : {16, 22, 48}) {
            const QColor centre = IconOf(c.colour).pixmap(size).toImage().pixelColor(size / 2, size / 2);
            const int top = std::max({centre.red(), centre.green(), centre.blue()});
            ASSERT_GT(top, 60) << size;
            EXPECT_EQ(centre.red() > top / 2, bool(c.red)) << int(c.colour) << " " << size;
            EXPECT_EQ(centre.green() > top / 2, bool(c.green)) << int(c.colour) << " " << size;
            EXPECT_EQ(centre.blue() > top / 2, bool(c.blue)) << int(c.colour) << " " << size;
        }
    }
}

// The tray icon offers the window's own menu, and a click on it brings a hidden or minimised
// window back; other activations (the menu's) leave the window as it is.
TEST_F(MainFormFixture, TrayIconClickBringsTheWindowUpAndItsMenuIsTheWindows)
{
    QSystemTrayIcon *icon = form.TrayIcon()->Icon();
    EXPECT_EQ(icon->contextMenu(), form.PopupMenu1->Menu());
    ASSERT_FALSE(form.isVisible());
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(form.isVisible());
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(form.isVisible());
    form.showMinimized();
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(form.isVisible());
    form.close();
}

// Opening the history waits neither for its writer nor for its file: here the writer is held by a
// file that opens only once somebody reads it, which the window's own reader then does.
TEST_F(MainFormFixture, HistoryOpensWithoutWaitingForTheWriter)
{
    const QString file = folder + "/norvela.log";
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    form.FWatch.SetHistory(std::make_shared<THistoryLog>(file));
    form.FWatch.History()->Append({1000, false, "10.0.0.1", "gw", {}});
    {
        tests::HangGuard guard("the History command waited for the history's writer");
        form.History1->Click();
    }
    auto *window = form.findChild<THistoryWindow *>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Loading(); }, 30000));
    EXPECT_EQ(window->Table->model()->rowCount(), 1);
    window->close();
}

struct ShellHooks {
    QList<QStringList> started;
    ShellHooks()
    {
        SetMimeDefaultQuery([](const QString &) { return QString(); });
        SetProcessStarter([this](const QString &program, const QStringList &args) {
            started << (QStringList{program} + args);
            return true;
        });
    }
    ~ShellHooks()
    {
        SetProcessStarter({});
        SetMimeDefaultQuery({});
    }
};

TEST_F(MainFormFixture, EditConfigurationFileStartsTheEditorOnTheWholePath)
{
    ShellHooks shell;
    form.Edytujplikkonfiguracyjny1->Click();
    ASSERT_EQ(shell.started.size(), 1);
    EXPECT_EQ(shell.started[0], (QStringList{"xdg-open", folder + "/norvela.cfg"}));
}

TEST_F(MainFormFixture, AnErrorInAMenuCommandShowsTheErrorBoxAndTheProgramGoesOn)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int rows = form.lb->Count();
    // A freed element's address may come back for a new one: the generation tells them apart.
    const quint64 elements = ListaElementow.Generation();
    form.TimerRefresh->SetInterval(5000);
    boxes.Clear();

    // A folder where the file should be: the default file cannot be written.
    ASSERT_TRUE(QFile::remove(folder + "/norvela.cfg"));
    ASSERT_TRUE(QDir().mkdir(folder + "/norvela.cfg"));
    form.Odwiekonfiguracje1->Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].Text.contains(folder + "/norvela.cfg")) << boxes.Boxes()[0].Text.toStdString();
    EXPECT_EQ(boxes.Boxes()[0].Icon, miError);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ListaElementow.Generation(), elements) << "the elements stay";
    EXPECT_EQ(form.lb->Count(), rows);
    EXPECT_EQ(form.TimerRefresh->Interval(), 5000u) << "the timer stays";
    EXPECT_TRUE(form.TimerRefresh->Active());

    // The window still works: once the folder is gone the command loads again.
    ASSERT_TRUE(QDir().rmdir(folder + "/norvela.cfg"));
    form.Odwiekonfiguracje1->Click();
    EXPECT_NE(ListaElementow.Generation(), elements);
    EXPECT_EQ(form.TimerRefresh->Interval(), Konfig.Params().Refresh * 1000u);
}

} // namespace
