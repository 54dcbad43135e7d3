#include "watch/ChangeNotifier.h"

#include "platform/core/BusAnswer.h"
#include "threading/OffThread.h"
#include "watch/BoundedText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

const QString TChangeNotifier::kAppName = QStringLiteral("Norvela");
// The icon of the desktop entry.
const QString TChangeNotifier::kIconName = QStringLiteral("norvela");

namespace {

// Past this many names a list ends in "and N more": a whole network falling silent stays readable.
constexpr int kNamesShown = 10;

QString EscapeMarkup(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString Names(const QStringList &names)
{
    QString list = names.mid(0, kNamesShown).join(QLatin1String(", "));
    if (names.size() > kNamesShown)
        list += QStringLiteral(" and %1 more").arg(names.size() - kNamesShown);
    return EscapeMarkup(list);
}

QString Hosts(qsizetype n) { return n == 1 ? QStringLiteral("1 host") : QStringLiteral("%1 hosts").arg(n); }

const QString kStopped = QStringLiteral("stopped answering");
const QString kAgain = QStringLiteral("started answering again");

} // namespace

TNotificationText NotificationText(const std::vector<TWatch::TTold> &changes)
{
    QStringList down, up;
    for (const TWatch::TTold &c : changes)
        (c.Change == THostFigures::TChange::WentDown ? down : up) << OneLineText(c.Name.isEmpty() ? c.Host : c.Name);
    if (down.isEmpty() && up.isEmpty())
        return {};
    if (up.isEmpty())
        return {Hosts(down.size()) + QLatin1Char(' ') + kStopped, Names(down)};
    if (down.isEmpty())
        return {Hosts(up.size()) + QLatin1Char(' ') + kAgain, Names(up)};
    return {QStringLiteral("%1 %2, %3 %4").arg(Hosts(down.size()), kStopped, Hosts(up.size()), kAgain),
            QStringLiteral("%1: %2\n%3: %4").arg(kStopped, Names(down), kAgain, Names(up))};
}

TChangeNotifier::TChangeNotifier(QObject *parent)
    : QObject(parent), FConnectionName(QStringLiteral("norvela-notify-%1").arg(quintptr(this), 0, 16))
{
}

TChangeNotifier::~TChangeNotifier()
{
    // Only a connection that was made: the bus layer starts a thread of its own on first use, and
    // a connection still being made is left to its thread.
    if (FBus == TBus::Connected)
        QDBusConnection::disconnectFromBus(FConnectionName);
}

void TChangeNotifier::Connect()
{
    // One try per run: without an address libdbus may start a helper to find a bus, not to be
    // repeated at every pass.
    FBus = TBus::Connecting;
    // The bus named now: libdbus keeps the address it saw first for its own shared connection.
    const QByteArray named = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    RunOffThread(this, [this, name = FConnectionName, named] {
        // The D-Bus library would wait for good on a bus that never speaks: ask it first.
        if (platform::SessionBusAnswer(named, platform::kBusAnswerMs) == platform::TBusAnswer::Silent)
            return std::function<void()>(
                [this] { Connected(std::nullopt, QStringLiteral("the session bus does not answer")); });
        const QDBusConnection bus = named.isEmpty()
                                        ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                        : QDBusConnection::connectToBus(QString::fromLocal8Bit(named), name);
        if (bus.isConnected())
            return std::function<void()>([this, bus] { Connected(bus, {}); });
        const QString why = bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("no session bus");
        QDBusConnection::disconnectFromBus(name);
        return std::function<void()>([this, why] { Connected(std::nullopt, why); });
    });
}

void TChangeNotifier::Connected(const std::optional<QDBusConnection> &bus, const QString &why)
{
    std::vector<TNotificationText> waiting;
    waiting.swap(FWaiting);
    if (!bus) {
        FBus = TBus::Failed;
        Unavailable(why);
        return;
    }
    FBus = TBus::Connected;
    FConnection = bus;
    for (const TNotificationText &text : waiting)
        Send(text);
}

void TChangeNotifier::Notify(const std::vector<TWatch::TTold> &changes)
{
    const TNotificationText text = NotificationText(changes);
    if (text.Summary.isEmpty())
        return;
    switch (FBus) {
    case TBus::NotTried:
        Connect();
        [[fallthrough]];
    case TBus::Connecting:
        if (FWaiting.size() == kMostWaiting)
            FWaiting.erase(FWaiting.begin());
        FWaiting.push_back(text);
        return;
    case TBus::Connected:
        Send(text);
        return;
    case TBus::Failed:
        return;
    }
}

void TChangeNotifier::Send(const TNotificationText &text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (server's own)
    call << kAppName << 0u << kIconName << text.Summary << text.Body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), kIconName}} << -1;
    auto *watcher = new QDBusPendingCallWatcher(FConnection->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        if (w->isError())
            Unavailable(w->error().message());
        w->deleteLater();
    });
}

void TChangeNotifier::Unavailable(const QString &why)
{
    if (FSaid)
        return;
    FSaid = true;
    const QString line = QStringLiteral("Norvela: no desktop notifications: %1").arg(why).simplified();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
