/*
 * Draws text, filled rectangles and images through the given QPainter, while keeping its own font,
 * colours and brush style. Font and pen reach the painter only when text is painted. With a
 * TTextLayouts object, measuring and painting text both rely on it; without one, both use
 * QFontMetrics for the painter's device. TextOut and TextRect fill the background first, then
 * share PaintText.
 */
#include "platform/ui/Canvas.h"

#include "platform/ui/TextLayouts.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace platform {

TCanvas::TCanvas(QPainter &painter, TTextLayouts *layouts)
    : FPainter(painter), FLayouts(layouts), FFont(painter.font())
{
    if (FLayouts)
        FLayouts->UseDevice(painter.device());
}

TFontStyles TCanvas::FontStyle() const
{
    TFontStyles s = 0;
    if (FFont.bold())
        s |= fsBold;
    if (FFont.italic())
        s |= fsItalic;
    if (FFont.underline())
        s |= fsUnderline;
    if (FFont.strikeOut())
        s |= fsStrikeOut;
    return s;
}

void TCanvas::SetFontStyle(TFontStyles style)
{
    // Each attribute is set or cleared, so the new style replaces the old one and 0 clears all
    // four.
    FFont.setBold(style & fsBold);
    FFont.setItalic(style & fsItalic);
    FFont.setUnderline(style & fsUnderline);
    FFont.setStrikeOut(style & fsStrikeOut);
}

void TCanvas::FillRect(const TRect &rect)
{
    if (FBrushStyle == bsSolid)
        FPainter.fillRect(rect.ToQRect(), FBrushColor);
}

int TCanvas::TextWidth(const QString &text) const
{
    if (FLayouts)
        return FLayouts->Get(FFont, text).Width;
    return QFontMetrics(FFont, FPainter.device()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString &) const
{
    return FLayouts ? FLayouts->Metrics(FFont).Height : QFontMetrics(FFont, FPainter.device()).height();
}

void TCanvas::PaintText(int x, int y, const QString &text)
{
    FPainter.setFont(FFont);
    FPainter.setPen(FFontColor);
    if (FLayouts) {
        const TTextLayouts::TMetrics &metrics = FLayouts->Metrics(FFont);
        // drawStaticText takes the top of the layout, not a baseline. With Ascent 12 and
        // LayoutAscent 10 the layout starts at y + 2, so a baseline 10 below its top lands at y +
        // 12.
        const qreal top = y + metrics.Ascent - metrics.LayoutAscent;
        FPainter.drawStaticText(QPointF(x, top), FLayouts->Get(FFont, text).Text);
        return;
    }
    // drawText takes the baseline, hence the ascent added to the top y.
    FPainter.drawText(QPoint(x, y + QFontMetrics(FFont, FPainter.device()).ascent()), text);
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    if (FBrushStyle == bsSolid)
        FPainter.fillRect(QRect(x, y, TextWidth(text), TextHeight(text)), FBrushColor);
    PaintText(x, y, text);
}

void TCanvas::TextRect(const TRect &rect, int x, int y, const QString &text)
{
    // Restoring undoes the clip as well as the font and pen PaintText sets. IntersectClip narrows
    // a clip already in force instead of replacing it.
    FPainter.save();
    FPainter.setClipRect(rect.ToQRect(), Qt::IntersectClip);
    FillRect(rect);
    PaintText(x, y, text);
    FPainter.restore();
}

void TCanvas::Draw(int x, int y, const QImage &image)
{
    FPainter.drawImage(QPoint(x, y), image);
}

} // namespace platform
