#pragma once
// The icon in the desktop's tray: a ball in the colour of the whole list, a tooltip that counts the
// hosts that do not answer, a click that brings the window up and the window's own menu. It never
// keeps the program alive: closing the window still ends it.
#include "watch/TrayState.h"

#include <QObject>
#include <QTimer>

class QIcon;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class TListaElementow;

class TTrayIcon : public QObject {
public:
    // window: what a click brings up; menu: the icon's context menu (not owned).
    TTrayIcon(QWidget *window, QMenu *menu);

    // Whether the desktop has a tray to show the icon in.
    static bool Available();

    // The icon shows only where a tray exists.
    void SetShown(bool shown);
    bool Shown() const { return FShown; }
    bool Visible() const;

    // Takes the state from the hosts' last results.
    void Update(const TListaElementow &elements);
    // The same within kSoonMs: a pass rebuilds the rows at every change of a host and a tally
    // counts all hosts, so a tally per change would make a pass grow with the square of the hosts.
    void UpdateSoon(const TListaElementow &elements);
    static constexpr int kSoonMs = 50;
    void SetTally(const THostTally &tally);
    const THostTally &Tally() const { return FTally; }
    QString ToolTip() const;
    QSystemTrayIcon *Icon() const { return FIcon; }

private:
    QWidget *FWindow;
    QSystemTrayIcon *FIcon;
    THostTally FTally;
    bool FShown = false;
    QTimer FSoon;
    const TListaElementow *FSoonElements = nullptr;
};

// The ball the tray shows in that colour.
const QIcon &IconOf(TTrayColour colour);
// The hosts of the list by their last result.
THostTally TallyHosts(const TListaElementow &elements);
