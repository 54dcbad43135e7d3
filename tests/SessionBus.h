#pragma once
// A session bus of the test's own: a dbus-daemon started for it (its own configuration, so no
// service of the desktop is ever started on it) and stopped with it; and a notification service on
// that bus that records what it is sent.
#include "tests/ScopedEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace tests {

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString config = FDir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!FDir.isValid() || !f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                               "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                               "<allow own=\"*\"/>"
                               "</policy></busconfig>")
                    .arg(FDir.path())
                    .toUtf8());
        f.close();
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                       QStringLiteral("--nofork")});
        if (!FDaemon.waitForStarted(30000))
            return;
        // The daemon prints its address once it listens.
        (void)QTest::qWaitFor([this] { return FDaemon.canReadLine() || FDaemon.state() != QProcess::Running; }, 30000);
        FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    }
    ~PrivateSessionBus()
    {
        if (FDaemon.state() != QProcess::NotRunning) {
            FDaemon.kill();
            FDaemon.waitForFinished(30000);
        }
    }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    // Empty when the daemon did not start.
    QString Address() const { return FAddress; }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
    QString FAddress;
};

struct SentNotification {
    QString Signature, AppName, Icon, Summary, Body;
};

// org.freedesktop.Notifications on the bus at `address`, answering each Notify with a new id.
class NotificationRecorder : public QDBusVirtualObject {
public:
    explicit NotificationRecorder(const QString &address)
        : FName(QStringLiteral("recorder-%1").arg(quintptr(this), 0, 16)),
          FBus(QDBusConnection::connectToBus(address, FName))
    {
        FRegistered = FBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
                      FBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationRecorder() override
    {
        FBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(FName);
    }
    bool Registered() const { return FRegistered; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.Notifications") ||
            message.member() != QLatin1String("Notify"))
            return false;
        const QList<QVariant> a = message.arguments();
        Sent.push_back({message.signature(), a.value(0).toString(), a.value(2).toString(), a.value(3).toString(),
                        a.value(4).toString()});
        connection.send(message.createReply(QVariant::fromValue(uint(Sent.size()))));
        return true;
    }
    QString introspect(const QString &) const override { return {}; }

    std::vector<SentNotification> Sent;

private:
    const QString FName;
    QDBusConnection FBus;
    bool FRegistered = false;
};

// A private bus that DBUS_SESSION_BUS_ADDRESS names while this lives, with the recording
// notification service on it.
struct NotificationBus {
    PrivateSessionBus Bus;
    ScopedEnvironment Environment{"DBUS_SESSION_BUS_ADDRESS", Bus.Address().toUtf8().constData()};
    NotificationRecorder Service{Bus.Address()};
    bool Ready() const { return !Bus.Address().isEmpty() && Service.Registered(); }
};

} // namespace tests
