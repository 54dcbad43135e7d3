/*
 * Tests forms and the services around them: the barrier that turns exceptions into error boxes,
 * message boxes, show and close events, key preview, modal loops, scaling, window bounds and the
 * screen's list of forms. MessageBoxInterceptor stands in for the user, answering boxes at once
 * and recording them, so tests can count the errors that handlers cause. Where a step depends on
 * the event loop, the test queues a call, sends posted events or waits for the window before it
 * checks the result.
 */
#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Screen.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace platform;

namespace {

// Thrown to reach the barrier's branch for exceptions without a message, which shows "Unknown
// error."
struct Fail {}; // not a std::exception

TEST(Barrier, ErrorsBecomeTheErrorBoxAndTheCallerGoesOn)
{
    MessageBoxInterceptor boxes;
    // The application title becomes the caption of the error box, so it is set before anything
    // throws.
    Application().SetTitle("Norvela");
    EXPECT_TRUE(Barrier([] {}));
    EXPECT_FALSE(Barrier([] { throw std::runtime_error("Cannot open file \"a b.cfg\"."); }));
    EXPECT_FALSE(Barrier([] { throw Fail{}; }));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].Text, "Cannot open file \"a b.cfg\".");
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Norvela");
    EXPECT_EQ(boxes.Boxes()[0].Icon, miError);
    EXPECT_EQ(boxes.Boxes()[1].Text, "Unknown error.");
}

TEST(MessageBox, InterceptorsNestAndAnswerAtOnce)
{
    MessageBoxInterceptor outer;
    EXPECT_EQ(ShowMessageBox(nullptr, "q", "c", mbYesNo, miQuestion), mrBoxYes);
    {
        // The innermost interceptor takes the box and gives its own answer. When it goes out of
        // scope the outer one is in charge again, so the outer records two boxes and never sees
        // "inner".
        MessageBoxInterceptor inner(mrBoxNo);
        EXPECT_EQ(ShowMessageBox(nullptr, "inner", "c", mbYesNo), mrBoxNo);
        EXPECT_EQ(inner.Boxes().size(), 1u);
    }
    EXPECT_EQ(ShowMessageBox(nullptr, "ok", "c"), mrBoxOk);
    ASSERT_EQ(outer.Boxes().size(), 2u);
    EXPECT_EQ(outer.Boxes()[1].Text, "ok");
}

TEST(MessageBox, OffscreenWithoutInterceptorNeverBlocks)
{
    // With no interceptor and an offscreen platform nobody could press a button, so the call must
    // return an answer by itself instead of hanging the test run.
    EXPECT_EQ(ShowMessageBox(nullptr, "nobody reads this", "c", mbOkCancel), mrBoxOk);
}

TEST(Form, ShowFiresOnShowAndHandlersChainLikeComponentsDo)
{
    MessageBoxInterceptor boxes;
    TForm form;
    QStringList calls;
    form.OnShow = [&](QObject *) { calls << "form"; };
    // A component saves the handler, installs its own that chains, and later restores it.
    TNotifyEvent saved = form.OnShow;
    form.OnShow = [&, saved](QObject *sender) {
        // WasShown() is still false while the first OnShow runs and becomes true only afterwards.
        calls << (form.WasShown() ? "again" : "first");
        if (saved)
            saved(sender);
        throw std::runtime_error("read failed");
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.WasShown());
    form.hide();
    form.show();
    form.OnShow = saved;
    form.hide();
    form.show();
    // The first two shows run the chained handler, giving "first", "form" and "again", "form",
    // with one error box each. The third runs the restored handler and adds only "form".
    EXPECT_EQ(calls, QStringList({"first", "form", "again", "form", "form"}));
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(form.isVisible());
}

TEST(Form, CloseQueryAndCloseActions)
{
    MessageBoxInterceptor boxes;
    struct Case {
        const char *name;
        TCloseQueryEvent query;
        TCloseEvent onClose;
        bool staysOpen;
        bool freed;
        size_t errors;
    } cases[] = {
        {"allowed", {}, {}, false, false, 0},
        {"refused", [](QObject *, bool &can) { can = false; }, {}, true, false, 0},
        {"query throws", [](QObject *, bool &) { throw std::runtime_error("x"); }, {}, true, false, 1},
        {"caNone", {}, [](QObject *, TCloseAction &a) { a = caNone; }, true, false, 0},
        {"close throws", {}, [](QObject *, TCloseAction &) { throw std::runtime_error("y"); }, true, false, 1},
        {"caFree", {}, [](QObject *, TCloseAction &a) { a = caFree; }, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        // QPointer turns null when the form is deleted, which is how the caFree case is recognised
        // without touching freed memory.
        QPointer<TForm> form = new TForm;
        form->OnCloseQuery = c.query;
        form->OnClose = c.onClose;
        form->show();
        form->close();
        // Deferred deletion normally waits for the event loop, which does not run here, so those
        // events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(form.isNull(), c.freed);
        // A form that was not freed is either still visible or merely hidden, and remains the
        // test's to delete.
        if (form) {
            EXPECT_EQ(form->isVisible(), c.staysOpen);
            delete form.data();
        }
        EXPECT_EQ(boxes.Boxes().size(), c.errors);
    }
}

TEST(Form, KeyPreviewSeesKeysOfControlsAndMaySwallowThem)
{
    TForm form;
    auto *edit = new QLineEdit(&form);
    std::vector<quint16> keys;
    bool swallow = false;
    form.OnKeyDown = [&](QObject *sender, quint16 &key, Qt::KeyboardModifiers) {
        EXPECT_EQ(sender, &form);
        keys.push_back(key);
        // Setting the key to 0 tells the form that it has been handled, so the focused control
        // does not receive it.
        if (swallow)
            key = 0;
    };
    form.show();
    form.activateWindow();
    // Keyboard focus works only in an active window, so setFocus must wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_TRUE(keys.empty()) << "without key preview the form does not see its controls' keys";
    EXPECT_EQ(edit->text(), "a");

    form.SetKeyPreview(true);
    QTest::keyClick(edit, Qt::Key_B, Qt::ShiftModifier);
    swallow = true;
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_C);
    // The Shift key itself comes first, as its own key.
    EXPECT_EQ(keys, (std::vector<quint16>{16, 'B', 13, 'C'}));
    // A came before key preview and B was passed on, while Return and C were swallowed. Case is
    // ignored because B was typed with Shift.
    EXPECT_EQ(edit->text().toLower(), "ab");
}

TEST(Form, VirtualKeyCodes)
{
    // Both Return keys share code 13, a shifted sign maps to the key that carries it, letters
    // outside A to Z share 0xE7, and an unknown key gives 0.
    const std::pair<int, quint16> table[] = {
        {Qt::Key_A, 'A'}, {Qt::Key_Z, 'Z'}, {Qt::Key_5, '5'}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
        {Qt::Key_Escape, 27}, {Qt::Key_Shift, 16}, {Qt::Key_Control, 17}, {Qt::Key_Tab, 9},
        {Qt::Key_Left, 37}, {Qt::Key_Down, 40}, {Qt::Key_F1, 112}, {Qt::Key_Exclam, '1'},
        {Qt::Key_AltGr, 18}, {Qt::Key_Aacute, 0xE7}, {0x104 /* Ą */, 0xE7}, {Qt::Key_Dead_Acute, 0xE7},
        {Qt::Key_unknown, 0},
    };
    for (auto [qt, vk] : table)
        EXPECT_EQ(VirtualKeyCode(qt), vk) << qt;
}

TEST(Form, ModalResultEndsTheLoopAndTestsCanHookIt)
{
    TForm form;
    // Queued so that it runs inside the loop ShowModal starts; a direct call would set the result
    // before there was a loop to end.
    QMetaObject::invokeMethod(&form, [&] { form.SetModalResult(mrOk); }, Qt::QueuedConnection);
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(form.isVisible());

    QMetaObject::invokeMethod(&form, [&] { form.close(); }, Qt::QueuedConnection);
    EXPECT_EQ(form.ShowModal(), mrCancel);

    // The hook replaces the modal loop, runs with the form already visible, and supplies the
    // result. The previous hook is put back below so that later tests are not affected.
    auto previous = TForm::SetModalHook([](TForm &f) {
        EXPECT_TRUE(f.isVisible());
        return int(mrOk);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    TForm::SetModalHook(previous);
}

TEST(Form, ScaleByScalesSizesFontsAndFreeControls)
{
    // Halves round away from zero: 15 * 150 / 100 is 22.5 and gives 23, the negative gives -23. A
    // zero divisor returns -1.
    const std::tuple<int, int, int, int> muldiv[] = {
        {15, 150, 100, 23}, {-15, 150, 100, -23}, {11, 3, 2, 17}, {7, 100, 125, 6}, {5, 1, 0, -1}};
    for (auto [a, b, c, r] : muldiv)
        EXPECT_EQ(MulDiv(a, b, c), r) << a << "*" << b << "/" << c;

    TForm form;
    QFont f = form.font();
    f.setPixelSize(11);
    form.setFont(f);
    form.SetClientSize(200, 100);
    auto *label = new QLabel("x", &form);
    label->setGeometry(10, 20, 30, 40);
    form.ScaleBy(150, 100);
    EXPECT_EQ(form.ClientWidth(), 300);
    EXPECT_EQ(form.ClientHeight(), 150);
    EXPECT_EQ(label->geometry(), QRect(15, 30, 45, 60));
    // The label inherits 11 pixels from the form; 11 * 150 / 100 is 16.5, which rounds to 17.
    EXPECT_EQ(label->font().pixelSize(), 17);
}

TEST(Form, NormalBoundsSurviveMaximising)
{
    TForm form;
    form.SetClientSize(217, 315);
    form.SetLeft(40);
    form.SetTop(50);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect normal = form.NormalBounds();
    EXPECT_EQ(normal, QRect(40, 50, 217, 315));
    form.SetWindowState(wsMaximized);
    // Lets pending window events arrive, since the change to maximised may not be complete when
    // the setter returns.
    QTest::qWait(0);
    EXPECT_EQ(form.WindowState(), wsMaximized);
    EXPECT_EQ(form.NormalBounds(), normal);
}

TEST(Screen, KnowsItsFormsAndTheDesktop)
{
    // Counts are taken relative to this, so forms that exist already do not disturb the test.
    const int before = Screen().FormCount();
    auto a = std::make_unique<TForm>();
    auto b = std::make_unique<TForm>();
    ASSERT_EQ(Screen().FormCount(), before + 2);
    EXPECT_EQ(Screen().Forms()[before], a.get());
    EXPECT_EQ(Screen().Forms()[before + 1], b.get());
    // Destroying a form removes it from the list at once, and the forms after it move up.
    a.reset();
    EXPECT_EQ(Screen().Forms().back(), b.get());
    EXPECT_EQ(Screen().FormCount(), before + 1);
    EXPECT_TRUE(Screen().DesktopRect().contains(QGuiApplication::primaryScreen()->geometry()));
    EXPECT_GT(Screen().PixelsPerInch(), 0);
}

} // namespace
