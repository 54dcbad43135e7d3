/*
 * Tests the controls of the UI layer: an owner-drawn list box, the canvas with its cache of text
 * layouts, image lists, popup menus and the timer. Drawing is checked by rendering into images and
 * comparing single pixels or whole pictures, with colours chosen so that untouched areas stand
 * out. The list tests share a fixture whose draw handler records each painted row, and errors
 * thrown in handlers are caught through MessageBoxInterceptor. Tests that need real paint events
 * or popups show the form first and wait until it is exposed.
 */
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/TextLayouts.h"
#include "platform/ui/Timer.h"

#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform;

namespace {

struct ListFixture : ::testing::Test {
    TForm form;
    // Owned by the form as its parent, so the fixture never deletes it.
    TListBox *lb = new TListBox(&form);
    std::vector<std::pair<int, TRect>> drawn;

    void SetUp() override
    {
        // Without a frame the viewport starts at the widget's corner, so y positions in the tests
        // translate directly into rows of 18 pixels.
        lb->setFrameShape(QFrame::NoFrame);
        lb->SetItemHeight(18);
        lb->setGeometry(0, 0, 100, 18 * 5 + 9);   // five whole rows and half of a sixth
        form.SetClientSize(100, 99);
        // Logs the row with its rectangle and paints even rows green and odd rows red, so that a
        // pixel tells which kind of row covers it. ASSERT_NE leaves only this handler when it
        // fails, not the test.
        lb->OnDrawItem = [this](QObject *control, int index, const TRect &rect, TOwnerDrawState) {
            EXPECT_EQ(control, lb);
            ASSERT_NE(lb->Canvas(), nullptr);
            drawn.emplace_back(index, rect);
            lb->Canvas()->SetBrushColor(index % 2 ? Qt::red : Qt::green);
            lb->Canvas()->FillRect(rect);
        };
    }
    // Gives each row its own number as text. The update bracket makes the refill one change,
    // whatever the list held before.
    void Fill(int rows)
    {
        lb->BeginUpdate();
        lb->Clear();
        for (int i = 0; i < rows; ++i)
            lb->AddItem(QString::number(i));
        lb->EndUpdate();
    }
};

TEST_F(ListFixture, PaintsEachVisibleRowThroughOnDrawItemAndBlanksTheRest)
{
    Fill(8);
    lb->SetTopIndex(2);
    drawn.clear();
    // grab() paints synchronously, even though the form is not shown, so drawn is complete as soon
    // as it returns.
    const QImage img = lb->viewport()->grab().toImage();
    ASSERT_EQ(drawn.size(), 6u);   // rows 2..7, the last one half visible
    EXPECT_EQ(drawn[0].first, 2);
    EXPECT_EQ(drawn[0].second, (TRect{0, 0, lb->viewport()->width(), 18}));
    EXPECT_EQ(drawn[1].second, (TRect{0, 18, lb->viewport()->width(), 36}));
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::green));
    // y = 20 lies in the second painted row, which covers 18 to 35 and holds row 3, an odd one.
    EXPECT_EQ(img.pixelColor(5, 20), QColor(Qt::red));
    // The canvas exists only during painting; handlers must not keep the pointer.
    EXPECT_EQ(lb->Canvas(), nullptr);

    Fill(2);
    drawn.clear();
    const QImage few = lb->viewport()->grab().toImage();
    EXPECT_EQ(drawn.size(), 2u);
    // Two rows end at y = 36, so y = 40 shows the list's own background instead of remains of the
    // earlier rows.
    EXPECT_EQ(few.pixelColor(5, 40), lb->Color());
}

// Rows keep numbers compactly: every text, number-like or not, reads back exactly as added.
TEST(ListBox, RowTextsReadBackAsAdded)
{
    TListBox lb;
    // Some of these texts would change on a trip through a number: "007" and "+7" would both come
    // back as "7". Others test the limits of size, the empty text, and a digit that is not ASCII.
    const QStringList texts = {QStringLiteral("0"),   QStringLiteral("7"),         QStringLiteral("65535"),
                               QStringLiteral("007"), QStringLiteral("+7"),        QStringLiteral(" 7"),
                               QStringLiteral("-1"),  QString(),                   QStringLiteral("999999999"),
                               QStringLiteral("1234567890"), QStringLiteral("4x"), QStringLiteral("\u0663")};
    for (const QString &t : texts)
        lb.AddItem(t);
    ASSERT_EQ(lb.Count(), texts.size());
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(lb.Item(i), texts[i]) << i;
    // An index outside the rows gives an empty text instead of an error.
    EXPECT_EQ(lb.Item(-1), QString());
    EXPECT_EQ(lb.Item(int(texts.size())), QString());
    lb.Clear();
    lb.AddItem(QStringLiteral("x"));
    EXPECT_EQ(lb.Item(0), QStringLiteral("x")) << "a text after a clear is not an old one";
}

TEST_F(ListFixture, TopAndItemIndexAreClampedAndClearResetsThem)
{
    Fill(8);
    EXPECT_EQ(lb->VisibleRows(), 5);
    lb->SetTopIndex(7);
    // Eight rows with five whole ones visible allow a top index of at most 8 - 5 = 3.
    EXPECT_EQ(lb->TopIndex(), 3) << "the list ends at the bottom edge";
    lb->SetTopIndex(-4);
    EXPECT_EQ(lb->TopIndex(), 0);

    lb->SetItemIndex(7);
    EXPECT_EQ(lb->ItemIndex(), 7);
    EXPECT_EQ(lb->TopIndex(), 3) << "selecting scrolls the row into view";
    lb->SetItemIndex(8);
    // Unlike the top index, an item index past the end is not clamped to the last row; it clears
    // the selection.
    EXPECT_EQ(lb->ItemIndex(), -1);
    lb->SetItemIndex(1);
    lb->Clear();
    EXPECT_EQ(lb->ItemIndex(), -1);
    EXPECT_EQ(lb->TopIndex(), 0);
    EXPECT_EQ(lb->ItemAtPos({3, 3}), -1);
}

// OnSelect hears of every change of the selected row, whoever made it, and of nothing else.
TEST_F(ListFixture, OnSelectFollowsTheSelectedRow)
{
    Fill(8);
    QList<int> told;
    lb->OnSelect = [&] { told << lb->ItemIndex(); };
    lb->SetItemIndex(2);
    lb->SetItemIndex(2);
    // The list still starts at row 0, so y = 59 falls into row 3. The second click hits the row
    // already selected and must stay silent, like the repeated SetItemIndex above.
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, QPoint(5, 18 * 3 + 5));
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, QPoint(5, 18 * 3 + 5));
    QTest::keyClick(lb, Qt::Key_Down);
    lb->SetItemIndex(99);
    // Index 99 does not exist, so the selection is cleared, which counts as a change and is
    // reported as -1.
    EXPECT_EQ(told, QList<int>({2, 3, 4, -1}));
}

TEST_F(ListFixture, InvalidateOnlyMarksAndUpdatesWaitForEndUpdate)
{
    // A hidden widget receives no paint events, so the form must be exposed before painting can be
    // counted.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Fill(3);
    // Delivers the paintings still due from showing and filling; otherwise they would be counted
    // below.
    QCoreApplication::processEvents();
    drawn.clear();
    lb->Invalidate();
    EXPECT_TRUE(drawn.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(drawn.size(), 3u);
    // Marks made before the painting come to one painting; a mark after it paints again.
    for (int i = 0; i < 2; ++i) {
        drawn.clear();
        lb->Invalidate();
        lb->Invalidate();
        QCoreApplication::processEvents();
        EXPECT_EQ(drawn.size(), 3u) << i;
    }

    lb->BeginUpdate();
    for (int i = 3; i < 20; ++i)
        lb->AddItem(QString::number(i));
    // Three rows fit into five, so the range was 0 before the update and must stay so until
    // EndUpdate, although 17 rows have been added.
    EXPECT_EQ(lb->verticalScrollBar()->maximum(), 0);
    lb->EndUpdate();
    EXPECT_EQ(lb->verticalScrollBar()->maximum(), 20 - 5);
}

TEST_F(ListFixture, ErrorInDrawingGoesToTheErrorBox)
{
    // Must exist before the painting, as it collects the box that the failing handler causes.
    MessageBoxInterceptor boxes;
    Fill(1);
    lb->OnDrawItem = [](QObject *, int, const TRect &, TOwnerDrawState) { throw std::runtime_error("paint"); };
    lb->viewport()->grab();
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes()[0].Text, "paint");
}

// Shift+F10 opens the list's menu at the selected row, as the Menu key does; F10 alone does not.
TEST_F(ListFixture, ShiftF10OpensTheMenuAtTheSelectedRow)
{
    // Though parented to the form, the menu lives on the stack. That works because it is destroyed
    // at the end of the test body, before the fixture's form could delete it.
    TPopupMenu menu(&form);
    menu.Add("a", "A");
    lb->SetPopupMenu(&menu);
    Fill(8);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    lb->SetItemIndex(2);
    QTest::keyClick(lb, Qt::Key_F10);
    EXPECT_FALSE(menu.Menu()->isVisible());
    QTest::keyClick(lb, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu.Menu()->isVisible());
    // With the list at its top, row 2 covers y 36 to 53, so 3 * 18 puts the menu just below it.
    EXPECT_EQ(menu.Menu()->pos(), lb->viewport()->mapToGlobal(QPoint(2, 3 * 18)));
    menu.Menu()->close();
}

TEST(Canvas, TextCellsStartAtYAndTextRectClips)
{
    QImage img(60, 30, QImage::Format_ARGB32);
    // White marks pixels that nothing has painted; the checks below rely on no other drawing using
    // it.
    img.fill(Qt::white);
    QPainter p(&img);
    TCanvas c(p);
    QFont f("DejaVu Sans");
    f.setPixelSize(11);
    c.SetFont(f);
    c.SetBrushColor(Qt::yellow);
    c.SetFontColor(Qt::black);
    // Measured in the normal weight, in which TextOut draws next; the later change to bold must
    // not affect the expected cell.
    const int w = c.TextWidth("Wj"), h = c.TextHeight("Wj");
    c.TextOut(2, 3, "Wj");
    c.SetFontStyle(fsBold);
    EXPECT_EQ(c.FontStyle(), TFontStyles(fsBold));
    // Widths follow the font and the text, also when asked for again.
    QFont bold = f;
    bold.setBold(true);
    // The same text was measured before in the normal weight, so a width remembered by text alone
    // would give the wrong answer here.
    EXPECT_EQ(c.TextWidth("Wj"), QFontMetrics(bold, &img).horizontalAdvance("Wj"));
    EXPECT_EQ(c.TextWidth("WWWW"), QFontMetrics(bold, &img).horizontalAdvance("WWWW"));
    c.SetFont(f);
    EXPECT_EQ(c.TextWidth("Wj"), w);
    c.SetFontStyle(fsBold);
    // The rectangle is only 10 pixels wide, too narrow for four bold W, so the text has to be
    // clipped at x = 50.
    c.TextRect({40, 0, 50, 10}, 40, 0, "WWWW");
    p.end();
    // The opaque cell of TextOut spans exactly w x h from (2, 3).
    EXPECT_NE(img.pixelColor(2, 3 + h - 1), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(1, 3), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(2 + w, 3), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(2, 3 + h), QColor(Qt::white));
    // TextRect filled its rectangle and painted nothing outside it.
    int yellow = 0;
    for (int x = 40; x < 50; ++x)
        for (int y = 0; y < 10; ++y)
            yellow += img.pixelColor(x, y) == QColor(Qt::yellow);
    // Only some yellow is required, since the glyphs cover part of the rectangle.
    EXPECT_GT(yellow, 0);
    for (int x = 50; x < 60; ++x)
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

// Texts drawn and measured from kept layouts look exactly as laid out afresh, in any font, at any
// pixel ratio, clipped or not, the first time and from the cache; one set of layouts serves all
// the fonts in turn, more of them than it keeps.
TEST(Canvas, TextFromKeptLayoutsLooksAsLaidOutAfresh)
{
    const QString texts[] = {"127.0.0.1", "(10.0.0.254)", "pętla zwrotna", "Żółw & jaźń", "-?-", "WWW iii",
                             "\u05e9\u05dc\u05d5\u05dd abc", "\u65e5\u672c\u8a9e", "x\u0301y", "a\tb", ""};
    // Declared outside the loops so that layouts kept for one font and ratio are still around when
    // the next comes; a mix-up between them would show as a different picture.
    TTextLayouts layouts;
    for (const int pixels : {9, 11, 15})
        for (const bool bold : {false, true})
            for (const qreal ratio : {1.0, 2.0}) {
                QFont font("DejaVu Sans");
                font.setPixelSize(pixels);
                font.setBold(bold);
                // Draws all texts, one per 20 pixels, and appends their widths to the given
                // vector. A null cache makes the canvas lay out each text afresh, so the same code
                // gives both the reference and the tested picture.
                const auto paint = [&](TTextLayouts *kept, std::vector<int> &widths) {
                    QImage img(240, 20 * int(std::size(texts)), QImage::Format_ARGB32_Premultiplied);
                    img.setDevicePixelRatio(ratio);
                    img.fill(Qt::white);
                    QPainter p(&img);
                    TCanvas c(p, kept);
                    c.SetFont(font);
                    c.SetFontColor(Qt::blue);
                    c.SetBrushColor(Qt::yellow);
                    int y = 0;
                    for (const QString &t : texts) {
                        widths.push_back(c.TextWidth(t));
                        c.TextOut(3, y, t);
                        // The rectangle is 30 by 12 with the text starting inside it at (2, 1), so
                        // longer texts are cut at the right edge.
                        c.TextRect({150, y, 180, y + 12}, 152, y + 1, t);
                        y += 20;
                    }
                    return img;
                };
                std::vector<int> freshWidths, firstWidths, keptWidths;
                // Qt draws some glyphs a shade differently until its glyph cache has settled: the
                // reference is drawn afresh until two drawings agree.
                QImage fresh = paint(nullptr, freshWidths);
                for (int k = 0; k < 5; ++k) {
                    // paint() only appends, so without this the reference would hold the widths of
                    // several rounds and match neither of the later lists.
                    freshWidths.clear();
                    const QImage again = paint(nullptr, freshWidths);
                    if (again == fresh)
                        break;
                    fresh = again;
                }
                // The first drawing may have to lay out the texts and the second can take them
                // from the cache; both must equal the reference.
                const QImage first = paint(&layouts, firstWidths);
                const QImage kept = paint(&layouts, keptWidths);
                EXPECT_TRUE(first == fresh) << pixels << (bold ? " bold" : "") << " ratio " << ratio;
                EXPECT_TRUE(kept == fresh) << pixels << (bold ? " bold" : "") << " ratio " << ratio;
                EXPECT_EQ(firstWidths, freshWidths);
                EXPECT_EQ(keptWidths, freshWidths);
            }
}

TEST(ImageList, DrawsByIndexAndIgnoresOthers)
{
    TImageList il(nullptr, 16, 16);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::transparent);
    // The single opaque pixel at (8, 8) appears at (10, 10) when the image is drawn at (2, 2); all
    // others must let the white through.
    red.setPixelColor(8, 8, Qt::red);
    EXPECT_EQ(il.Add(red), 0);
    QImage canvasImg(20, 20, QImage::Format_ARGB32);
    canvasImg.fill(Qt::white);
    QPainter p(&canvasImg);
    TCanvas c(p);
    il.Draw(c, 2, 2, 0);
    // With one image in the list, 1 is just past the end and -1 below the start. Both draws must
    // do nothing.
    il.Draw(c, 2, 2, 1);
    il.Draw(c, 2, 2, -1);
    p.end();
    EXPECT_EQ(canvasImg.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(canvasImg.pixelColor(2, 2), QColor(Qt::white)) << "transparent stays transparent";
}

TEST(PopupMenu, ItemsInOrderSeparatorsAndClicksBehindTheBarrier)
{
    MessageBoxInterceptor boxes;
    QWidget owner;
    TPopupMenu menu(&owner);
    TMenuItem *a = menu.Add("a", "First");
    // A caption of "-" makes the item a separator, which still counts among the items and the
    // menu's actions.
    TMenuItem *line = menu.Add("n", "-");
    TMenuItem *b = menu.Add("b", "Second");
    int clicks = 0;
    a->OnClick = [&](QObject *sender) { EXPECT_EQ(sender, a); ++clicks; };
    b->OnClick = [&](QObject *) { throw std::runtime_error("boom"); };
    ASSERT_EQ(menu.Items().size(), 3u);
    EXPECT_TRUE(line->IsLine());
    EXPECT_EQ(line->Caption(), "-");
    EXPECT_EQ(menu.Menu()->actions().size(), 3);
    EXPECT_TRUE(menu.Menu()->actions()[1]->isSeparator());
    EXPECT_EQ(b->Caption(), "Second");
    EXPECT_EQ(b->Name(), "b");
    a->Click();
    // The handler's exception does not reach this call; it ends in the error box checked below,
    // and the next click still runs.
    b->Click();
    line->Click();
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "boom");
}

// A checked item toggles before its handler sees it; sub-items live in the item's submenu.
TEST(PopupMenu, CheckMarksAndSubItems)
{
    QWidget owner;
    TPopupMenu menu(&owner);
    TMenuItem *plain = menu.Add("p", "Plain");
    TMenuItem *flag = menu.Add("f", "Flag");
    TMenuItem *parent = menu.Add("s", "Choose");
    // Setting the mark, even to false, is what makes the item toggle on clicks. The plain item
    // never gets this call and stays unmarked when clicked.
    flag->SetChecked(false);
    bool seen = false;
    flag->OnClick = [&](QObject *) { seen = flag->Checked(); };
    flag->Click();
    EXPECT_TRUE(seen);
    flag->Click();
    EXPECT_FALSE(flag->Checked());
    plain->Click();
    EXPECT_FALSE(plain->Checked()) << "no check mark unless given one";

    // The submenu does not exist until the first sub-item is added, so a plain item opens nothing.
    EXPECT_FALSE(parent->Action()->menu());
    TMenuItem *one = parent->Add("one", "One");
    TMenuItem *two = parent->Add("two", "Two");
    QMenu *sub = parent->Action()->menu();
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->actions(), (QList<QAction *>{one->Action(), two->Action()}));
    EXPECT_EQ(parent->Items(), (std::vector<TMenuItem *>{one, two}));
    EXPECT_EQ(menu.Items().size(), 3u) << "sub-items are not items of the menu";
    int clicks = 0;
    two->OnClick = [&](QObject *sender) { EXPECT_EQ(sender, two); ++clicks; };
    two->Click();
    EXPECT_EQ(clicks, 1);
}

TEST(Timer, RunsOnlyWhenEnabledWithAnInterval)
{
    TTimer t;
    EXPECT_TRUE(t.Active()) << "enabled with 1000 ms by default";
    t.SetEnabled(false);
    EXPECT_FALSE(t.Active());
    // An interval of 0 keeps the timer stopped even when it is enabled, and a later nonzero
    // interval starts it without another SetEnabled.
    t.SetInterval(0);
    t.SetEnabled(true);
    EXPECT_FALSE(t.Active());
    // Larger than the 2147483647 a signed 32-bit int can hold, so an interval passed through such
    // a type would turn negative.
    t.SetInterval(4000000000u);
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.Interval(), 4000000000u);
}

} // namespace
