#pragma once
// The three 16 x 16 status images of the host rows, drawn in code on a transparent background.
#include <QImage>

QImage StatusArrowImage();        // red arrow pointing right: the host being probed
QImage StatusBallImage(const QColor &color); // a ball: red for no answer, green for an answer
