/*
 * Keeps the list of forms in one shared object, made on first use, and asks Qt afresh for screen
 * measurements.
 */
#include "platform/ui/Screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace platform {

TScreen &Screen()
{
    static TScreen screen;
    return screen;
}

int TScreen::PixelsPerInch() const
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? qRound(primary->logicalDotsPerInch()) : 96;
}

QRect TScreen::DesktopRect() const
{
    // Starts null, which united() ignores; without screens it stays null. A screen left of the
    // primary makes the left edge negative.
    QRect all;
    for (const QScreen *s : QGuiApplication::screens())
        all = all.united(s->geometry());
    return all;
}

void TScreen::AddForm(TForm *form) { FForms.push_back(form); }

void TScreen::RemoveForm(TForm *form)
{
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
}

} // namespace platform
