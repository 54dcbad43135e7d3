#include "platform/core/BusAnswer.h"
#include "tests/Patience.h"
#include "tests/ScopedEnvironment.h"
#include "tests/SessionBus.h"
#include "tests/SilentBus.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::BusAnswer;
using platform::TBusAnswer;

namespace {

// A silent bus is known as such once the time is up, so its time limit can be short; a bus that
// answers does so at once, however long it may take.
constexpr int kShortMs = 100;

// A bus that speaks, one that never does and none at all, alone and in lists, where the first
// address that takes a connection decides.
TEST(BusAnswer, TellsABusThatAnswersFromOneThatNeverDoes)
{
    tests::PrivateSessionBus daemon;
    ASSERT_FALSE(daemon.Address().isEmpty()) << "no dbus-daemon";
    const QByteArray working = daemon.Address().toUtf8();
    tests::SilentBus silent;
    ASSERT_FALSE(silent.Address().isEmpty());
    QTemporaryDir dir;
    const QByteArray missing = "unix:path=" + QFile::encodeName(dir.filePath("none"));

    const struct {
        QByteArray addresses;
        TBusAnswer answer;
        int timeoutMs;
    } cases[] = {
        {working, TBusAnswer::Answers, tests::kPatienceMs},
        {silent.Address(), TBusAnswer::Silent, kShortMs},
        {missing, TBusAnswer::Absent, kShortMs},
        {"", TBusAnswer::Absent, kShortMs},
        {missing + ";" + working, TBusAnswer::Answers, tests::kPatienceMs},
        {missing + ";" + silent.Address() + ";" + working, TBusAnswer::Silent, kShortMs},
        // Addresses this check does not reach are left to the library; nothing is sent to them.
        {"tcp:host=127.0.0.1,port=9", TBusAnswer::Unknown, kShortMs},
        {missing + ";tcp:host=127.0.0.1,port=9;" + working, TBusAnswer::Unknown, kShortMs},
        {"unix:tmpdir=/tmp", TBusAnswer::Unknown, kShortMs},
        {"autolaunch:", TBusAnswer::Unknown, kShortMs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BusAnswer(c.addresses, c.timeoutMs), c.answer) << c.addresses.toStdString();
    EXPECT_GE(silent.Connections(), 2);
}

// Paths with escaped bytes, and names in the abstract namespace.
TEST(BusAnswer, ReadsEscapedPathsAndAbstractNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("a,b;c d"));
    const QByteArray path = QFile::encodeName(dir.filePath("a,b;c d/bus"));
    const QByteArray abstract = "norvela-test-" + QByteArray::number(::getpid());
    for (const bool isAbstract : {false, true}) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray name = isAbstract ? QByteArray(1, '\0') + abstract : path;
        std::memcpy(a.sun_path, name.constData(), size_t(name.size()));
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&a),
                         socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + (isAbstract ? 0 : 1))),
                  0);
        ASSERT_EQ(::listen(listener, 4), 0);
        const QByteArray address = isAbstract ? "unix:abstract=" + abstract + ",guid=0123"
                                              : "unix:path=" + path.toPercentEncoding("/");
        EXPECT_EQ(BusAnswer(address, kShortMs), TBusAnswer::Silent) << address.toStdString();
        ::close(listener);
        EXPECT_EQ(BusAnswer(address, kShortMs), TBusAnswer::Absent) << address.toStdString();
    }
}

// The session bus is the one named, else the runtime folder's.
TEST(SessionBusAnswer, TheNamedBusElseTheRuntimeFolders)
{
    tests::SilentBus silent;
    ASSERT_FALSE(silent.Address().isEmpty());
    QTemporaryDir runtime, missing;
    const QByteArray none = "unix:path=" + QFile::encodeName(missing.filePath("none"));
    tests::ScopedEnvironment folder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
    EXPECT_EQ(platform::SessionBusAnswer(silent.Address(), kShortMs), TBusAnswer::Silent);
    EXPECT_EQ(platform::SessionBusAnswer(none, kShortMs), TBusAnswer::Absent);
    EXPECT_EQ(platform::SessionBusAnswer("", kShortMs), TBusAnswer::Unknown) << "no bus in the runtime folder";
    const QByteArray silentPath = silent.Address().mid(int(sizeof "unix:path=") - 1);
    ASSERT_TRUE(QFile::link(QFile::decodeName(silentPath), runtime.filePath("bus")));
    EXPECT_EQ(platform::SessionBusAnswer("", kShortMs), TBusAnswer::Silent);
    EXPECT_EQ(platform::SessionBusAnswer(none, kShortMs), TBusAnswer::Absent) << "the named bus, not the folder's";
}

} // namespace
