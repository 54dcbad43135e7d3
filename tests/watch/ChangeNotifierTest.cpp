/*
 * Checks how the host changes of one pass become a desktop notification: first the wording alone,
 * from a table of cases, then the sending over a private session bus, a missing one and a silent
 * one. Connecting and sending go on in the background, so the tests pump the event loop until
 * AllAnswered holds before they judge the outcome. Standard error is captured around the
 * notifier's whole life, since its content is checked as well: nothing on success, a single line
 * when notifications cannot be shown.
 */
#include "tests/HangGuard.h"
#include "tests/SessionBus.h"
#include "tests/SilentBus.h"
#include "watch/ChangeNotifier.h"

#include <QDBusPendingCallWatcher>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using C = THostFigures::TChange;

// Without a name, the notification shows the host's address instead.
TWatch::TTold Down(const QString &host, const QString &name = {}) { return {C::WentDown, host, name}; }
TWatch::TTold Up(const QString &host, const QString &name = {}) { return {C::CameBack, host, name}; }

TEST(NotificationText, OneNotificationForThePassNamesTheHosts)
{
    // Twelve hosts exceed the ten that a body lists, so the last two appear only as "and 2 more".
    std::vector<TWatch::TTold> many;
    for (int i = 1; i <= 12; ++i)
        many.push_back(Down(QStringLiteral("10.0.0.%1").arg(i)));
    const struct {
        std::vector<TWatch::TTold> changes;
        const char *summary, *body;
    } cases[] = {
        {{}, "", ""},
        {{Down("10.0.0.7", "printer"), Down("192.168.1.101"), Down("10.0.0.1", "gateway")},
         "3 hosts stopped answering", "printer, 192.168.1.101, gateway"},
        {{Down("10.0.0.7", "printer")}, "1 host stopped answering", "printer"},
        {{Up("10.0.0.7", "printer")}, "1 host started answering again", "printer"},
        {{Up("10.0.0.7", "printer"), Up("10.0.0.8")}, "2 hosts started answering again", "printer, 10.0.0.8"},
        {{Down("10.0.0.7", "printer"), Up("10.0.0.8"), Down("10.0.0.1", "gateway")},
         "2 hosts stopped answering, 1 host started answering again",
         "stopped answering: printer, gateway\nstarted answering again: 10.0.0.8"},
        {many, "12 hosts stopped answering",
         "10.0.0.1, 10.0.0.2, 10.0.0.3, 10.0.0.4, 10.0.0.5, 10.0.0.6, 10.0.0.7, 10.0.0.8, 10.0.0.9, 10.0.0.10 "
         "and 2 more"},
        // The body may be read as markup.
        {{Down("10.0.0.7", "R&D <lab>")}, "1 host stopped answering", "R&amp;D &lt;lab&gt;"},
    };
    for (const auto &c : cases) {
        const TNotificationText text = NotificationText(c.changes);
        EXPECT_EQ(text.Summary.toStdString(), c.summary);
        EXPECT_EQ(text.Body.toStdString(), c.body);
    }
}

// The bus is reached, or known not to be, and the calls in flight (children of the notifier until
// their reply is in) are answered.
bool AllAnswered(const TChangeNotifier &n)
{
    // Both parts are needed: while the notifier is still connecting there may be no call in flight
    // yet, so the watchers alone could look finished too early.
    return !n.Connecting() && n.findChildren<QDBusPendingCallWatcher *>().isEmpty();
}

TEST(ChangeNotifier, SendsOneNotificationPerPassOverTheSessionBus)
{
    tests::NotificationBus bus;
    ASSERT_TRUE(bus.Ready()) << "no dbus-daemon";
    // A reference, not a copy, so it shows the notifications that arrive while the event loop runs
    // below.
    const auto &sent = bus.Service.Sent;
    testing::internal::CaptureStderr();
    {
        TChangeNotifier notifier;
        notifier.Notify({Down("10.0.0.7", "printer"), Down("192.168.1.101"), Down("10.0.0.1", "gateway")});
        notifier.Notify({}); // a pass without changes
        notifier.Notify({Up("10.0.0.7", "printer")});
        // Waiting for at least two, with all calls answered, gives a wrong third notification the
        // chance to arrive and fail the exact count below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 2 && AllAnswered(notifier); }, 30000));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Stops the test here on a wrong count, because sent[0] and sent[1] are read next.
    ASSERT_EQ(sent.size(), 2u) << "one notification per pass with changes";
    const tests::SentNotification &first = sent[0];
    // The D-Bus types of the eight arguments: a string, an unsigned number, three strings, a list
    // of strings, a dictionary of variants and a signed number. An argument sent as another
    // integer type would show up here.
    EXPECT_EQ(first.Signature, "susssasa{sv}i");
    EXPECT_EQ(first.AppName, "Norvela");
    EXPECT_EQ(first.Icon, "norvela");
    EXPECT_EQ(first.Summary, "3 hosts stopped answering");
    EXPECT_EQ(first.Body, "printer, 192.168.1.101, gateway");
    EXPECT_EQ(sent[1].Summary, "1 host started answering again");
}

// Without a bus, or on a bus without the service, notifying goes on and says so in one line.
TEST(ChangeNotifier, WithoutABusOrAServiceSaysSoOnce)
{
    tests::PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon";
    QTemporaryDir dir;
    // The first address names a socket that does not exist, so connecting fails; the second is a
    // working bus on which nobody offers the service, so the call itself fails.
    for (const QString &address : {"unix:path=" + dir.filePath("no-bus"), bus.Address()}) {
        tests::ScopedEnvironment env("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData());
        testing::internal::CaptureStderr();
        {
            TChangeNotifier notifier;
            for (int pass = 0; pass < 3; ++pass) {
                notifier.Notify({Down("10.0.0.7", "printer")});
                // Lets each pass fail completely before the next one, so that three separate
                // failures have the chance to write three lines.
                ASSERT_TRUE(QTest::qWaitFor([&] { return AllAnswered(notifier); }, 30000));
            }
        }
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
        // Only the beginning is compared, as the reason that follows it depends on which of the
        // two failures happened.
        EXPECT_TRUE(said.startsWith("Norvela: no desktop notifications: ")) << said.toStdString();
    }
}

// A bus that takes the connection and never says a word holds up neither Notify nor the program:
// the notifications made meanwhile are dropped once it is known not to answer, and that is said once.
TEST(ChangeNotifier, ABusThatNeverAnswersHoldsNothingUp)
{
    tests::SilentBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    tests::ScopedEnvironment env("DBUS_SESSION_BUS_ADDRESS", bus.Address().constData());
    testing::internal::CaptureStderr();
    {
        TChangeNotifier notifier;
        {
            // Covers just the two Notify calls; the waits further down may take their time.
            tests::HangGuard guard("Notify waited for a bus that never answers");
            notifier.Notify({Down("10.0.0.7", "printer")});
            notifier.Notify({Up("10.0.0.7", "printer")});
        }
        // Shows that the silent bus was really contacted; otherwise the test could pass without
        // meeting it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bus.Connections() > 0; }, tests::kPatienceMs)) << "the bus was asked";
        ASSERT_TRUE(QTest::qWaitFor([&] { return AllAnswered(notifier); }, tests::kPatienceMs));
        tests::HangGuard guard("Notify waited after the bus was known not to answer");
        notifier.Notify({Down("10.0.0.7", "printer")});
        // A new attempt would make Connecting true again right after Notify.
        EXPECT_FALSE(notifier.Connecting()) << "one try per run";
    }
    // The whole output is compared, so three dropped notifications must leave exactly this one
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Norvela: no desktop notifications: the session bus does not answer\n");
}

} // namespace
