#include "platform/ui/TerminationSignals.h"

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"

#include <QTest>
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

    for (int sig : {SIGTERM, SIGINT}) {
        ::raise(sig);
        EXPECT_TRUE(QTest::qWaitFor([&] { return closes > 0; })) << sig;
        EXPECT_TRUE(app.Terminated());
        EXPECT_FALSE(form->isVisible());
        // Shown again, the form is closed once more by the next signal.
        closes = 0;
        app.Initialize();
        form->show();
    }
    app.DestroyForms();
}

} // namespace
