#pragma once
// The screen: the forms that exist, pixels per inch, and the desktop rectangle.
#include <QRect>
#include <vector>

namespace platform {

class TForm;

class TScreen {
public:
    // Every existing form, in creation order (shown or not).
    const std::vector<TForm *> &Forms() const { return FForms; }
    int FormCount() const { return static_cast<int>(FForms.size()); }

    // Logical pixels per inch of the primary screen (96 when there is no screen).
    int PixelsPerInch() const;
    // The bounding rectangle of all screens.
    QRect DesktopRect() const;

private:
    friend class TForm;
    void AddForm(TForm *form);
    void RemoveForm(TForm *form);
    std::vector<TForm *> FForms;
};

TScreen &Screen();

} // namespace platform
