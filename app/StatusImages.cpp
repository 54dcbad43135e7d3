/*
 * Paints the status pictures as antialiased shapes laid out on a 16-unit square, each on a freshly
 * cleared canvas.
 */
#include "app/StatusImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

QImage Blank(int size = 16)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, so this fill is what makes the background
    // transparent.
    img.fill(Qt::transparent);
    return img;
}

} // namespace

QImage StatusArrowImage()
{
    QImage img = Blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1.5, 5.5);
    arrow.lineTo(8.5, 5.5);
    arrow.lineTo(8.5, 1.5);
    arrow.lineTo(14.5, 8.0);
    arrow.lineTo(8.5, 14.5);
    arrow.lineTo(8.5, 10.5);
    arrow.lineTo(1.5, 10.5);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(128, 0, 0), 1.0));
    p.setBrush(QColor(230, 0, 0));
    p.drawPath(arrow);
    return img;
}

QImage StatusBallImage(const QColor &color, int size)
{
    QImage img = Blank(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Lets the gradient and circle below keep 16-unit coordinates at any size: at 48 the factor is
    // 3, so the 13-unit circle spans 39 pixels.
    p.scale(size / 16.0, size / 16.0);
    // Lit from the top left, like a glass bead.
    QRadialGradient g(QPointF(6.0, 5.5), 9.0, QPointF(5.5, 5.0));
    g.setColorAt(0.0, color.lighter(190));
    g.setColorAt(0.45, color);
    g.setColorAt(1.0, color.darker(170));
    p.setPen(QPen(color.darker(220), 1.0));
    p.setBrush(g);
    p.drawEllipse(QRectF(1.5, 1.5, 13.0, 13.0));
    return img;
}
