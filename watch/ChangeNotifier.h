#pragma once
// Tells the desktop which hosts stopped or started answering, through the freedesktop notification
// service on the session bus: one notification for the changes of one pass. The call goes out
// without waiting for its reply. Without a session bus or a notification service the program goes
// on; the first failure of a run is said in one line on standard error.
#include "watch/Watch.h"

#include <QObject>
#include <QString>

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
    // once, but the first call connects to the bus.
    void Notify(const std::vector<TWatch::TTold> &changes);

private:
    bool Connect();
    void Unavailable(const QString &why);

    const QString FConnectionName;
    bool FTried = false;
    bool FConnected = false;
    bool FSaid = false;
};
