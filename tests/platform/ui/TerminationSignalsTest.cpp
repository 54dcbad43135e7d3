#include "platform/ui/TerminationSignals.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"
#include "tests/Patience.h"

#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(TerminationSignals, CloseTheMainFormThroughItsHandlers)
{
    platform::TApplication &app = platform::Application();
    ASSERT_EQ(app.MainForm(), nullptr);
    app.Initialize();
    platform::CloseMainFormOnTerminationSignals();
    auto *form = app.CreateForm<platform::TForm>();
    form->show();
    int closes = 0;
    form->OnClose = [&](QObject *, platform::TCloseAction &) { ++closes; };

    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::raise(sig);
        EXPECT_TRUE(QTest::qWaitFor([&] { return closes > 0; }, tests::kPatienceMs)) << sig;
        EXPECT_TRUE(app.Terminated());
        EXPECT_FALSE(form->isVisible());
        // Shown again, the form is closed once more by the next signal.
        closes = 0;
        app.Initialize();
        form->show();
    }
    app.DestroyForms();
}

// A signal while modal windows are open closes them through their own handlers, then the main
// form; each modal loop then returns to its caller.
TEST(TerminationSignals, CloseOpenModalWindowsFirst)
{
    platform::TApplication &app = platform::Application();
    app.Initialize();
    platform::CloseMainFormOnTerminationSignals();
    auto *form = app.CreateForm<platform::TForm>();
    form->show();
    QStringList order;
    form->OnClose = [&](QObject *, platform::TCloseAction &) { order << "main"; };

    platform::TForm modal;
    modal.OnClose = [&](QObject *, platform::TCloseAction &) { order << "modal"; };
    QDialog dialog;
    QMenu menu;
    menu.addAction(QStringLiteral("x"));
    int modalResult = -1;
    // Modal form, in it a dialog, in that a popup menu; the signal comes while the menu is open.
    QTimer::singleShot(0, &modal, [&] {
        QTimer::singleShot(0, &dialog, [&] {
            QTimer::singleShot(0, &menu, [] { ::raise(SIGTERM); });
            menu.exec(QPoint(0, 0));
            order << "menu";
        });
        dialog.exec();
        order << "dialog";
    });
    modalResult = modal.ShowModal();
    order << "returned";
    EXPECT_EQ(modalResult, platform::mrCancel);
    EXPECT_EQ(order.join(' ').toStdString(), "modal main menu dialog returned");
    EXPECT_TRUE(app.Terminated());
    app.DestroyForms();
}

// A box inside the main form's first showing (the first-run notice, the error box) runs before the
// message loop: the signal closes the box, the loop never starts and the form is closed as usual.
TEST(TerminationSignals, DuringABoxOfTheFirstShowingRunEndsAfterClosingTheForm)
{
    platform::TApplication &app = platform::Application();
    app.Initialize();
    platform::CloseMainFormOnTerminationSignals();
    auto *form = app.CreateForm<platform::TForm>();
    QStringList order;
    QDialog box;
    QObject loopProbe;
    form->OnShow = [&](QObject *) {
        QTimer::singleShot(0, &box, [] { ::raise(SIGHUP); });
        box.exec();
        order << "box closed";
        // Runs only if the message loop starts (it would hang there if the signal were lost).
        QMetaObject::invokeMethod(
            &loopProbe,
            [&] {
                order << "loop ran";
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    };
    form->OnClose = [&](QObject *, platform::TCloseAction &) { order << "form closed"; };
    app.Run();
    EXPECT_EQ(order.join(' ').toStdString(), "box closed form closed");
    EXPECT_EQ(app.MainForm(), nullptr);
}

} // namespace
