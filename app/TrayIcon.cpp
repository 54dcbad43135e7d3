#include "app/TrayIcon.h"

#include "app/StatusImages.h"
#include "config/ListaElementow.h"
#include "platform/core/BusAnswer.h"
#include "platform/ui/Application.h"
#include "threading/OffThread.h"

#include <QDBusConnection>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

QIcon Ball(const QColor &colour)
{
    QIcon icon;
    // Trays ask for 16 to 48 pixels depending on the panel; a drawn ball stays sharp at each.
    for (int size : {16, 22, 24, 32, 48})
        icon.addPixmap(QPixmap::fromImage(StatusBallImage(colour, size)));
    return icon;
}

} // namespace

const QIcon &IconOf(TTrayColour colour)
{
    static const QIcon grey = Ball(kStatusGrey), green = Ball(kStatusGreen), red = Ball(kStatusRed);
    switch (colour) {
    case TTrayColour::Green: return green;
    case TTrayColour::Red: return red;
    case TTrayColour::Grey: break;
    }
    return grey;
}

THostTally TallyHosts(const TListaElementow &elements)
{
    THostTally tally;
    for (const auto &element : elements) {
        const auto *host = dynamic_cast<const TElement_Host *>(element.get());
        if (!host)
            continue;
        ++tally.Total;
        const TElement_Host::TSts sts = host->Sts;
        if (sts == TElement_Host::hsOK)
            ++tally.Answered;
        else if (sts == TElement_Host::hsBrak)
            ++tally.NotAnswered;
    }
    return tally;
}

TTrayIcon::TTrayIcon(QWidget *window, QMenu *menu) : QObject(window), FWindow(window), FMenu(menu)
{
    FSoon.setSingleShot(true);
    FSoon.setInterval(kSoonMs);
    connect(&FSoon, &QTimer::timeout, this, [this] { Update(*FSoonElements); });
}

bool TTrayIcon::Possible() { return !platform::IsHeadlessPlatform(); }

QSystemTrayIcon *TTrayIcon::Icon()
{
    if (FIcon)
        return FIcon;
    FIcon = new QSystemTrayIcon(this);
    FIcon->setContextMenu(FMenu);
    FIcon->setToolTip(TrayToolTip(FTally));
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
        FWindow->show();
        FWindow->raise();
        FWindow->activateWindow();
    });
    return FIcon;
}

void TTrayIcon::Ask()
{
    if (!Possible()) {
        FTray = TTray::Absent;
        return;
    }
    FTray = TTray::Asking;
    RunOffThread(this, [this, named = qgetenv("DBUS_SESSION_BUS_ADDRESS")] {
        // The D-Bus library would wait for good on a bus that never speaks: ask it first.
        const bool busUsable =
            platform::SessionBusAnswer(named, platform::kBusAnswerMs) != platform::TBusAnswer::Silent;
        // The tray is asked for on the bus's shared connection: made here, it is there when the
        // window asks.
        if (busUsable)
            (void)QDBusConnection::sessionBus();
        return std::function<void()>([this, busUsable] {
            FTray = busUsable && QSystemTrayIcon::isSystemTrayAvailable() ? TTray::Present : TTray::Absent;
            Apply();
            if (OnAvailable)
                OnAvailable(FTray == TTray::Present);
        });
    });
}

void TTrayIcon::SetShown(bool shown)
{
    FShown = shown;
    if (shown && FTray == TTray::NotAsked)
        Ask();
    Apply();
}

void TTrayIcon::Apply()
{
    const bool visible = FShown && FTray == TTray::Present;
    // The pictures are drawn only for a tray that shows them.
    if (visible)
        Icon()->setIcon(IconOf(TrayColour(FTally)));
    if (FIcon)
        FIcon->setVisible(visible);
}

bool TTrayIcon::Visible() const { return FIcon && FIcon->isVisible(); }

void TTrayIcon::Update(const TListaElementow &elements)
{
    FSoon.stop();
    SetTally(TallyHosts(elements));
}

void TTrayIcon::UpdateSoon(const TListaElementow &elements)
{
    FSoonElements = &elements;
    if (!FSoon.isActive())
        FSoon.start();
}

void TTrayIcon::SetTally(const THostTally &tally)
{
    // Rows are rebuilt at every change of a host: tell the tray only what it does not know.
    if (tally.Total == FTally.Total && tally.Answered == FTally.Answered && tally.NotAnswered == FTally.NotAnswered)
        return;
    FTally = tally;
    if (!FIcon)
        return;
    if (FIcon->isVisible())
        FIcon->setIcon(IconOf(TrayColour(tally)));
    FIcon->setToolTip(TrayToolTip(tally));
}

QString TTrayIcon::ToolTip() const { return TrayToolTip(FTally); }
