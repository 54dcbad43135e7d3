#pragma once
// Tells the desktop which hosts stopped or started answering, through the freedesktop notification
// service on the session bus: one notification for the changes of one pass. Nothing waits for the
// bus: it is reached on a thread of its own, and the call goes out without waiting for its reply.
// Without a session bus or a notification service, or with a bus that never answers, the program
// goes on; the first failure of a run is said in one line on standard error.
#include "watch/Watch.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

struct TNotificationText {
    QString Summary;
    QString Body; // with &, < and > escaped: a service may read the body as markup
};

// The notification for the changes of one pass, such as "3 hosts stopped answering" with the body
// "printer, 192.168.1.101, gateway"; both kinds in one pass give one notification holding both. A
// host is named by its name, or by its address when it has none, each bounded by OneLineText.
TNotificationText NotificationText(const std::vector<TWatch::TTold> &changes);

class TChangeNotifier : public QObject {
    Q_OBJECT
public:
    // The application name and icon the notifications carry.
    static const QString kAppName;
    static const QString kIconName;

    explicit TChangeNotifier(QObject *parent = nullptr);
    ~TChangeNotifier() override;

    // Sends one notification for the changes, none when there are none. Main thread; returns at
    // once. The first call sets off reaching the bus; notifications made until it is reached wait
    // for it (the last few of them), and are dropped when it cannot be.
    void Notify(const std::vector<TWatch::TTold> &changes);
    // Whether the bus is being reached now.
    bool Connecting() const { return FBus == TBus::Connecting; }

    // Notifications kept while the bus is being reached.
    static constexpr size_t kMostWaiting = 8;

private:
    void Connect();
    void Connected(const std::optional<QDBusConnection> &bus, const QString &why);
    void Send(const TNotificationText &text);
    void Unavailable(const QString &why);

    enum class TBus { NotTried, Connecting, Connected, Failed };

    const QString FConnectionName;
    TBus FBus = TBus::NotTried;
    std::optional<QDBusConnection> FConnection;
    std::vector<TNotificationText> FWaiting;
    bool FSaid = false;
};
