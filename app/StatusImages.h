#pragma once
// The three 16 x 16 status images of the host rows, drawn in code on a transparent background.
// The ball also comes larger, for the tray.
#include <QColor>
#include <QImage>

// The colours of the balls: no answer, an answer, nothing known yet (the tray alone).
inline const QColor kStatusRed(220, 0, 0);
inline const QColor kStatusGreen(0, 190, 0);
inline const QColor kStatusGrey(150, 150, 150);

QImage StatusArrowImage();        // red arrow pointing right: the host being probed
QImage StatusBallImage(const QColor &color, int size = 16); // a ball: red for no answer, green for an answer
