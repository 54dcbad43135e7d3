#pragma once
// The icon in the desktop's tray: a ball in the colour of the whole list, a tooltip that counts the
// hosts that do not answer, a click that brings the window up and the window's own menu. It never
// keeps the program alive: closing the window still ends it. Whether the desktop has a tray is
// asked of its session bus only for an icon that is to be shown, and never on the window's
// thread: a bus that never answers would hold the window for good.
#include "watch/TrayState.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class TListaElementow;

class TTrayIcon : public QObject {
public:
    // window: what a click brings up; menu: the icon's context menu (not owned).
    TTrayIcon(QWidget *window, QMenu *menu);

    // Whether there may be a tray at all: the headless platforms have none. Whether there is one,
    // only the desktop can say.
    static bool Possible();

    // The icon shows only where a tray exists; the first icon to be shown asks whether one does.
    void SetShown(bool shown);
    bool Shown() const { return FShown; }
    bool Visible() const;
    // Told on the window's thread once the desktop has said whether it has a tray.
    std::function<void(bool available)> OnAvailable;

    // Takes the state from the hosts' last results.
    void Update(const TListaElementow &elements);
    // The same within kSoonMs: a pass rebuilds the rows at every change of a host and a tally
    // counts all hosts, so a tally per change would make a pass grow with the square of the hosts.
    void UpdateSoon(const TListaElementow &elements);
    static constexpr int kSoonMs = 50;
    void SetTally(const THostTally &tally);
    const THostTally &Tally() const { return FTally; }
    QString ToolTip() const;
    // The icon itself, made on first use: making one asks the desktop's session bus.
    QSystemTrayIcon *Icon();

private:
    // Asks, away from the window's thread, whether the desktop has a tray.
    void Ask();
    // Shows or hides the icon as the choice and the tray say.
    void Apply();

    enum class TTray { NotAsked, Asking, Present, Absent };

    QWidget *FWindow;
    QMenu *FMenu;
    QSystemTrayIcon *FIcon = nullptr;
    TTray FTray = TTray::NotAsked;
    THostTally FTally;
    bool FShown = false;
    QTimer FSoon;
    const TListaElementow *FSoonElements = nullptr;
};

// The ball the tray shows in that colour.
const QIcon &IconOf(TTrayColour colour);
// The hosts of the list by their last result.
THostTally TallyHosts(const TListaElementow &elements);
