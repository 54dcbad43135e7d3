// The main window tells the changes of each pass in one notification, and only while "Notify on
// changes" is on; against a notification service on a session bus of the test's own.
#include "app/MainForm.h"
#include "config/ListaElementow.h"
#include "platform/core/FilePath.h"
#include "platform/ui/MessageBox.h"
#include "tests/SessionBus.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window whose probe answers for the hosts in `answering`.
class ScriptedForm : public TMainForm {
public:
    ScriptedForm()
    {
        QBTH_Ping->OnTerminate = [this, terminate = QBTH_Ping->OnTerminate](QObject *s) {
            terminate(s);
            ++FPassesEnded;
        };
    }
    // The pass calls into this class: stop it before this part of the window goes.
    ~ScriptedForm() override
    {
        delete QBTH_Ping;
        QBTH_Ping = nullptr;
    }
    void RunPass(const QSet<QByteArray> &answering)
    {
        FAnswering = answering;
        const int ended = FPassesEnded;
        QBTH_Ping->Execute();
        ASSERT_TRUE(QTest::qWaitFor([&] { return FPassesEnded > ended; }, 30000));
    }

protected:
    bool ProbeHost(const QByteArray &host, quint32) override { return FAnswering.contains(host); }

private:
    QSet<QByteArray> FAnswering;
    int FPassesEnded = 0;
};

TEST(NotifyOnChanges, OneNotificationPerPassWithChangesAndNoneWhileOff)
{
    tests::NotificationBus bus;
    ASSERT_TRUE(bus.Ready()) << "no dbus-daemon";
    const auto &sent = bus.Service.Sent;
    QTemporaryDir dir;
    platform::SetExecutableFileName(dir.filePath("norvela"));
    platform::MessageBoxInterceptor boxes;
    ListaElementow.clear();
    for (const char *host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        ListaElementow.push_back(std::make_unique<TElement_Host>(host, host == QByteArray("10.0.0.1") ? "printer" : ""));
    {
        ScriptedForm form;
        ASSERT_FALSE(form.NotifyOnChanges1->Checked()) << "off by default";
        const QSet<QByteArray> all{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        form.RunPass(all);          // the start of every host's history
        form.RunPass({"10.0.0.3"}); // one failure: not yet down
        form.RunPass({"10.0.0.3"}); // two: down, but notifications are off
        form.NotifyOnChanges1->Click();
        form.RunPass({"10.0.0.3"}); // no change
        form.RunPass(all);          // both back
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 1; }, 30000));
        form.RunPass(all);          // no change
        form.RunPass({"10.0.0.1"});
        form.RunPass({"10.0.0.1", "10.0.0.2"}); // 10.0.0.3 down, 10.0.0.2 never down
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 2; }, 30000));
        form.NotifyOnChanges1->Click();
        form.RunPass(all);          // 10.0.0.3 back, while off
        form.NotifyOnChanges1->Click();
        form.RunPass({"10.0.0.2", "10.0.0.3"});
        form.RunPass({"10.0.0.2", "10.0.0.3"}); // the printer down
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 3; }, 30000));
    }
    ListaElementow.clear();
    platform::SetExecutableFileName({});
    // Messages of one connection arrive in order: any notification of a pass without one would
    // lie among these.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].AppName, "Norvela");
    EXPECT_EQ(sent[0].Summary, "2 hosts started answering again");
    EXPECT_EQ(sent[0].Body, "printer, 10.0.0.2");
    EXPECT_EQ(sent[1].Summary, "1 host stopped answering");
    EXPECT_EQ(sent[1].Body, "10.0.0.3");
    EXPECT_EQ(sent[2].Summary, "1 host stopped answering");
    EXPECT_EQ(sent[2].Body, "printer");
}

} // namespace
