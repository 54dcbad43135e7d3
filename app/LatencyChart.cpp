/*
 * Draws round trips and losses over time, one pixel column per chart column, and turns mouse
 * gestures into requests for another range. SetChart stores the data and derives the vertical
 * scale; painting then only reads that state, through PlotRect, YOf and XOfColumn, so that grid,
 * data and crosshair share one geometry. The widget never fetches data itself: it reports a picked
 * range, a wish to zoom out or a new width through its callbacks, and the owner answers with
 * another SetChart.
 */
#include "app/LatencyChart.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Margins around the plot, in pixels: two lines of text above, the round-trip labels at the left,
// the loss marks and the time labels below.
constexpr int kHeader = 40;
constexpr int kTopGap = 8;
constexpr int kLeft = 62;
constexpr int kRight = 14;
constexpr int kBottom = 26;
// Lost probes: a mark this far below the axis, this tall.
constexpr int kMarkGap = 2;
constexpr int kMarkHeight = 5;

const QColor kBackground(255, 255, 255);
const QColor kGrid(232, 232, 232);
const QColor kSmoke(200, 200, 200);
const QColor kAxis(0, 0, 0);
const QColor kText(40, 40, 40);

// 1, 2 or 5 times a power of ten, at least v.
double NiceAtLeast(double v)
{
    // v must be above zero for the logarithm. For 840 the power is 100; 100, 200 and 500 are too
    // small, so the result is 1000.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= v)
            return m * power;
    return 10 * power;
}

// Steps between time labels, the smallest that leaves room for a label.
constexpr qint64 kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;
constexpr qint64 kTimeSteps[] = {kSecond,      5 * kSecond,  10 * kSecond, 30 * kSecond, kMinute,   2 * kMinute,
                                 5 * kMinute,  10 * kMinute, 15 * kMinute, 30 * kMinute, kHour,     2 * kHour,
                                 3 * kHour,    6 * kHour,    12 * kHour,   kDay,         2 * kDay,  7 * kDay,
                                 14 * kDay,    30 * kDay,    60 * kDay,    90 * kDay,    180 * kDay};

QString TimeText(qint64 ms, const char *format)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format));
}

} // namespace

// Total loss is tested before the shares, so the darkest red means that no probe came back. The
// bounds are exclusive: 1 lost of 200 is below 1 % and gives yellow-green, while 5 of 100 is no
// longer below 5 % and gives orange. No probes at all counts as no loss.
QColor LossColour(uint32_t lost, uint32_t probes)
{
    if (lost == 0 || probes == 0)
        return {0, 170, 0};
    if (lost >= probes)
        return {100, 0, 0};
    const double share = double(lost) / probes;
    if (share < 0.01)
        return {130, 200, 0};
    if (share < 0.05)
        return {225, 195, 0};
    if (share < 0.10)
        return {255, 140, 0};
    if (share < 0.25)
        return {240, 70, 0};
    if (share < 0.50)
        return {210, 0, 0};
    return {160, 0, 0};
}

QString FormatRoundTrip(double micros)
{
    const double ms = micros / 1000;
    // Fewer decimals as the value grows: 42 µs gives 0.042 ms, 1250 µs gives 1.25 ms, 12345 µs
    // gives 12.3 ms and 210000 µs gives 210 ms.
    const int decimals = ms == 0 ? 0 : ms < 0.1 ? 3 : ms < 10 ? 2 : ms < 100 ? 1 : 0;
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', decimals);
}

TLatencyChart::TLatencyChart(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and the crosshair would
    // not follow the mouse.
    setMouseTracking(true);
    // Qt no longer clears the widget before painting, so paintEvent has to fill the whole of it
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 180);
}

void TLatencyChart::SetChart(TChart chart, const QString &title, const QString &rangeLabel)
{
    FChart = std::move(chart);
    FTitle = title;
    FRangeLabel = rangeLabel;
    uint32_t top = 0;
    for (const TChartColumn &c : FChart.Columns)
        if (c.Answered)
            top = std::max(top, c.MaxUs);
    // Ticks a fifth of the height apart, the top one above the highest round trip.
    FStepUs = NiceAtLeast(std::max(1.0, top * 1.05 / 5));
    // With a highest round trip of 4000 µs, a fifth of 4200 is 840, so the step becomes 1000, and
    // 4200 rounds up to a top of 5000. When nothing was answered, step and top are both 1, which
    // keeps the logarithm defined and YOf from dividing by zero.
    FTopUs = std::max(FStepUs, std::ceil(top * 1.05 / FStepUs) * FStepUs);
    update();
}

QRect TLatencyChart::PlotRect() const
{
    // At least one pixel each way, however small the widget, so that divisions by the width and
    // the requested column count stay valid.
    return {kLeft, kHeader + kTopGap, std::max(1, width() - kLeft - kRight),
            std::max(1, height() - kHeader - kTopGap - kBottom)};
}

int TLatencyChart::YOf(double micros) const
{
    // Scaled by height - 1, so that 0 lands on the bottom row and FTopUs exactly on the top row.
    const QRect plot = PlotRect();
    return plot.bottom() - int(std::lround(micros / FTopUs * (plot.height() - 1)));
}

qint64 TLatencyChart::TimeAt(int x) const
{
    // The clamp lets the column equal Columns(), one past the last, so that the right edge yields
    // ToMs itself. With an hour over 600 columns, column 1 is 6000 ms after FromMs and column 600
    // the full hour. Multiplying before dividing keeps the milliseconds.
    const int column = std::clamp(x - PlotRect().left(), 0, Columns());
    return FChart.FromMs + (FChart.ToMs - FChart.FromMs) * column / std::max(1, Columns());
}

QString TLatencyChart::FiguresText() const
{
    const TChartColumn &t = FChart.Total;
    QStringList parts;
    if (FChart.HasLast)
        parts << (FChart.LastLost ? QStringLiteral("last: lost")
                                  : QStringLiteral("last %1").arg(FormatRoundTrip(FChart.LastUs)));
    if (t.Answered)
        parts << QStringLiteral("min %1").arg(FormatRoundTrip(t.MinUs))
              << QStringLiteral("mean %1").arg(FormatRoundTrip(t.MeanUs()))
              << QStringLiteral("max %1").arg(FormatRoundTrip(t.MaxUs));
    // None or all lost prints without decimals, anything between with one, so a tiny loss reads
    // 0.0 % and stays distinct from a plain 0 %.
    if (t.Probes)
        parts << QStringLiteral("loss %1 % (%2 of %3)")
                     .arg(100.0 * t.LossShare(), 0, 'f', t.Lost == 0 || t.Lost == t.Probes ? 0 : 1)
                     .arg(t.Lost)
                     .arg(t.Probes);
    else
        parts << QStringLiteral("no probes in this range");
    return parts.join(QStringLiteral("    "));
}

bool TLatencyChart::Joined(int from, int to) const
{
    if (to == from + 1)
        return true;
    // The pause runs from the last probe of one column to the first of the other, and may last two
    // and a half intervals: with probes 10000 ms apart, up to 25000 ms is bridged. Without a known
    // interval only neighbouring columns are joined. Both indexes must be valid, with from before
    // to.
    const qint64 pause = FChart.Columns[size_t(to)].FirstMs - FChart.Columns[size_t(from)].LastMs;
    return FChart.IntervalMs > 0 && pause <= FChart.IntervalMs * 5 / 2;
}

int TLatencyChart::ColumnNear(int x) const
{
    // Searches outwards from the pixel under the mouse, up to 4 columns away; at equal distance
    // the left one wins.
    const int at = x - PlotRect().left();
    for (int d = 0; d <= 4; ++d)
        for (const int c : {at - d, at + d})
            if (c >= 0 && c < int(FChart.Columns.size()) && FChart.Columns[size_t(c)].Probes)
                return c;
    return -1;
}

void TLatencyChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The order below is the stacking order: data covers the grid, and the crosshair box covers
    // everything.
    p.fillRect(rect(), kBackground);
    PaintGrid(p);
    PaintData(p);
    PaintHeader(p);
    PaintCrosshair(p);
}

void TLatencyChart::PaintHeader(QPainter &p) const
{
    const QFontMetrics fm(font());
    const int line = fm.height() + 2;
    QFont bold = font();
    bold.setBold(true);
    p.setPen(kText);
    p.setFont(bold);
    p.drawText(QRect(8, 4, width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter, FTitle);
    p.setFont(font());
    p.drawText(QRect(8, 4, width() - 16, line), Qt::AlignRight | Qt::AlignVCenter, FRangeLabel);
    p.drawText(QRect(8, 4 + line, width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter, FiguresText());
}

void TLatencyChart::PaintGrid(QPainter &p) const
{
    const QRect plot = PlotRect();
    const QFontMetrics fm(font());
    p.setPen(kText);
    const double step = FStepUs;
    // The small tolerance keeps the top line when rounding puts i * step just above FTopUs.
    for (int i = 0; i * step <= FTopUs * 1.0001; ++i) {
        const int y = YOf(step * i);
        if (i > 0)
            p.fillRect(plot.left() + 1, y, plot.width() - 1, 1, kGrid);
        p.drawText(QRect(0, y - fm.height() / 2, kLeft - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   i == 0 ? QStringLiteral("0") : FormatRoundTrip(step * i));
    }
    const qint64 span = FChart.ToMs - FChart.FromMs;
    // Guards the divisions by span below; without columns the round-trip grid stays but no times
    // are drawn.
    if (span <= 0 || FChart.Columns.empty())
        return;
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00")) + 16;
    // The longest step stands if none below leaves enough room. With an hour over 684 pixels and
    // labels 70 wide, five minutes take 57 pixels and ten take 114, so ten minutes is chosen.
    qint64 stepMs = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const qint64 s : kTimeSteps)
        if (double(s) / span * plot.width() >= labelWidth) {
            stepMs = s;
            break;
        }
    // Labels fall on whole steps of local time.
    const qint64 offset = QDateTime::fromMSecsSinceEpoch(FChart.FromMs).offsetFromUtc() * qint64(1000);
    // From a week up the loop walks day by day and keeps the local days whose number since 1970
    // divides by the step, so the labels stay on the same dates as the range moves on.
    const qint64 aligned = stepMs >= 7 * kDay ? kDay : stepMs;
    // The first whole step at or after FromMs, rounded up in local time and shifted back. With an
    // offset of 3600000, FromMs 1000000 and a step of 900000, the local 4600000 rounds up to
    // 5400000, which gives 1800000.
    qint64 t = (FChart.FromMs + offset + aligned - 1) / aligned * aligned - offset;
    for (; t < FChart.ToMs; t += aligned) {
        if (stepMs >= 7 * kDay && (t + offset) / kDay % (stepMs / kDay) != 0)
            continue;
        const int x = plot.left() + int((t - FChart.FromMs) * plot.width() / span);
        p.fillRect(x, plot.top(), 1, plot.height() - 1, kGrid);
        // Local midnight carries the date even among hours, which shows where a new day begins.
        const bool day = stepMs >= kDay || (t + offset) % kDay == 0;
        const QString text = TimeText(t, day ? "d MMM" : stepMs < kMinute ? "HH:mm:ss" : "HH:mm");
        p.drawText(QRect(x - labelWidth / 2, plot.bottom() + kMarkGap + kMarkHeight + 1, labelWidth, fm.height()),
                   Qt::AlignCenter, text);
    }
}

void TLatencyChart::PaintData(QPainter &p) const
{
    const QRect plot = PlotRect();
    const auto &cols = FChart.Columns;
    // The columns with probes, each with whether it joins the one before.
    std::vector<std::pair<int, bool>> shown;
    // Each column is compared with the last one that had probes, not with its neighbour, so empty
    // columns inside a short pause do not break the line.
    for (int c = 0; c < int(cols.size()); ++c)
        if (cols[size_t(c)].Probes)
            shown.push_back({c, !shown.empty() && Joined(shown.back().first, c)});

    // Where every probe was lost, a band over the plot in the loss colour of all lost: one
    // rectangle for each run of such columns that are joined.
    for (size_t i = 0; i < shown.size(); ++i) {
        if (cols[size_t(shown[i].first)].Answered)
            continue;
        // Extends the run while the next column is joined and also has no answer. A run must be
        // one rectangle: the band is translucent, and overlapping pieces would show darker.
        size_t last = i;
        while (last + 1 < shown.size() && shown[last + 1].second && !cols[size_t(shown[last + 1].first)].Answered)
            ++last;
        QColor band = LossColour(1, 1);
        band.setAlpha(40);
        p.fillRect(QRect(QPoint(XOfColumn(shown[i].first) - 1, plot.top()),
                         QPoint(XOfColumn(shown[last].first) + 1, plot.bottom() - 1)),
                   band);
        // Continues after the run, whose columns are already covered.
        i = last;
    }
    // The smoke: min to max, joined across the pauses between probes.
    p.setPen(Qt::NoPen);
    p.setBrush(kSmoke);
    for (size_t i = 0; i < shown.size(); ++i) {
        const int c = shown[i].first;
        const TChartColumn &col = cols[size_t(c)];
        if (!col.Answered)
            continue;
        const int x = XOfColumn(c);
        // The column's own strip, one pixel wide, so that a column joined to nothing still shows
        // its spread. MaxUs comes first because y grows downwards.
        p.fillRect(QRect(QPoint(x, YOf(col.MaxUs)), QPoint(x, YOf(col.MinUs))), kSmoke);
        // A column without an answer has no spread to connect to, so the smoke stops on both sides
        // of it.
        if (i > 0 && shown[i].second && cols[size_t(shown[i - 1].first)].Answered) {
            const TChartColumn &prev = cols[size_t(shown[i - 1].first)];
            const int px = XOfColumn(shown[i - 1].first);
            // The corners go round the outline; in another order the polygon would cross itself.
            const QPoint quad[] = {{px, YOf(prev.MaxUs)}, {x, YOf(col.MaxUs)}, {x, YOf(col.MinUs)}, {px, YOf(prev.MinUs)}};
            p.drawPolygon(quad, 4);
        }
    }
    // The median, each stretch in the loss colour of the column it leads to, then each column's own
    // point in its colour (a lone column as a short dash, visible on its own).
    const auto answeredJoin = [&](size_t i) { return i > 0 && shown[i].second && cols[size_t(shown[i - 1].first)].Answered; };
    for (size_t i = 0; i < shown.size(); ++i) {
        const TChartColumn &col = cols[size_t(shown[i].first)];
        if (!col.Answered || !answeredJoin(i))
            continue;
        const TChartColumn &prev = cols[size_t(shown[i - 1].first)];
        p.setPen(QPen(LossColour(col.Lost, col.Probes), 2));
        p.drawLine(QPoint(XOfColumn(shown[i - 1].first), YOf(prev.MedianUs)), QPoint(XOfColumn(shown[i].first), YOf(col.MedianUs)));
    }
    // A second pass, so that no line drawn for a later column covers the point of an earlier one.
    for (size_t i = 0; i < shown.size(); ++i) {
        const TChartColumn &col = cols[size_t(shown[i].first)];
        if (!col.Answered)
            continue;
        const QColor colour = LossColour(col.Lost, col.Probes);
        const QPoint at(XOfColumn(shown[i].first), YOf(col.MedianUs));
        // Lone means that no line reaches the column from either side.
        const bool lone = !answeredJoin(i) && !(i + 1 < shown.size() && col.Answered && answeredJoin(i + 1));
        if (lone)
            p.fillRect(at.x() - 1, at.y() - 1, 3, 2, colour);
        p.fillRect(at.x(), at.y(), 1, 1, colour);
    }
    // The axes over the shown, so that 0 lies on the axis.
    p.fillRect(plot.left(), plot.bottom(), plot.width(), 1, kAxis);
    // One pixel left of the plot, so that the axis does not hide column 0.
    p.fillRect(plot.left() - 1, plot.top(), 1, plot.height(), kAxis);
    // Lost probes: a mark below the axis in the column's loss colour, three pixels wide so that a
    // lone one shows; each column's own pixel last, so that a neighbour's mark does not hide it.
    for (const int width : {3, 1})
        for (const auto &[c, joined] : shown) {
            const TChartColumn &col = cols[size_t(c)];
            if (col.Lost)
                p.fillRect(XOfColumn(c) - width / 2, plot.bottom() + kMarkGap, width, kMarkHeight,
                           LossColour(col.Lost, col.Probes));
        }
}

void TLatencyChart::PaintCrosshair(QPainter &p) const
{
    const QRect plot = PlotRect();
    // While a drag is under way the picked band replaces the crosshair and its box; x is held
    // inside the plot even when the mouse is not.
    if (FDragFrom >= 0 && FMouse.x() >= 0) {
        const int x = std::clamp(FMouse.x(), plot.left(), plot.right());
        p.fillRect(QRect(QPoint(std::min(x, FDragFrom), plot.top()), QPoint(std::max(x, FDragFrom), plot.bottom())),
                   QColor(0, 90, 200, 48));
        return;
    }
    if (!plot.contains(FMouse))
        return;
    p.setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    p.drawLine(FMouse.x(), plot.top(), FMouse.x(), plot.bottom() - 1);
    p.drawLine(plot.left(), FMouse.y(), plot.right(), FMouse.y());

    // The inverse of YOf: the bottom row gives 0, the top row FTopUs.
    const double cursorUs = double(plot.bottom() - FMouse.y()) / std::max(1, plot.height() - 1) * FTopUs;
    QStringList lines;
    const int c = ColumnNear(FMouse.x());
    if (c >= 0) {
        const TChartColumn &col = FChart.Columns[size_t(c)];
        // Probes that all fall within one second need only one time.
        lines << (col.FirstMs / 1000 == col.LastMs / 1000
                      ? TimeText(col.FirstMs, "d MMM HH:mm:ss")
                      : TimeText(col.FirstMs, "d MMM HH:mm:ss") + QStringLiteral(" – ") + TimeText(col.LastMs, "HH:mm:ss"));
        if (col.Answered)
            lines << QStringLiteral("median %1   min %2   max %3")
                         .arg(FormatRoundTrip(col.MedianUs), FormatRoundTrip(col.MinUs), FormatRoundTrip(col.MaxUs));
        lines << QStringLiteral("%1 probe%2, %3 lost").arg(col.Probes).arg(col.Probes == 1 ? "" : "s").arg(col.Lost);
    } else {
        lines << TimeText(TimeAt(FMouse.x()), "d MMM HH:mm:ss") << QStringLiteral("no probes here");
    }
    lines << QStringLiteral("cursor %1").arg(FormatRoundTrip(cursorUs));
    const QFontMetrics fm(font());
    int w = 0;
    for (const QString &l : lines)
        w = std::max(w, fm.horizontalAdvance(l));
    QRect box(0, 0, w + 12, int(lines.size()) * fm.height() + 8);
    // The box sits below and to the right of the mouse, and flips to the other side where it would
    // leave the widget.
    box.moveTopLeft(FMouse + QPoint(14, 14));
    if (box.right() > width() - 2)
        box.moveRight(FMouse.x() - 14);
    if (box.bottom() > height() - 2)
        box.moveBottom(FMouse.y() - 14);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(QColor(255, 255, 240, 235));
    p.drawRect(box);
    p.setPen(kText);
    for (int i = 0; i < int(lines.size()); ++i)
        p.drawText(box.left() + 6, box.top() + 4 + fm.ascent() + i * fm.height(), lines[i]);
}

void TLatencyChart::mousePressEvent(QMouseEvent *event)
{
    const QRect plot = PlotRect();
    if (event->button() == Qt::RightButton) {
        if (OnUnzoom)
            OnUnzoom();
        return;
    }
    // A drag starts only inside the plot; FDragFrom at -1 means none is under way.
    if (event->button() == Qt::LeftButton && plot.contains(event->position().toPoint()))
        FDragFrom = event->position().toPoint().x();
}

void TLatencyChart::mouseMoveEvent(QMouseEvent *event)
{
    FMouse = event->position().toPoint();
    update();
}

void TLatencyChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || FDragFrom < 0)
        return;
    const QRect plot = PlotRect();
    // One pixel past the right edge is allowed, so that a drag to the end reaches ToMs rather than
    // the start of the last column.
    const int to = std::clamp(event->position().toPoint().x(), plot.left(), plot.right() + 1);
    const int from = FDragFrom;
    FDragFrom = -1;
    update();
    // Less than 4 pixels counts as a click, so an unsteady hand does not zoom into a sliver.
    if (std::abs(to - from) >= 4 && OnZoom)
        OnZoom(TimeAt(std::min(from, to)), TimeAt(std::max(from, to)));
}

void TLatencyChart::mouseDoubleClickEvent(QMouseEvent *)
{
    // Qt sends a release after the double click too; with no drag set, mouseReleaseEvent ignores
    // it.
    FDragFrom = -1;
    if (OnUnzoom)
        OnUnzoom();
}

void TLatencyChart::leaveEvent(QEvent *)
{
    FMouse = {-1, -1};
    update();
}

void TLatencyChart::resizeEvent(QResizeEvent *)
{
    // A change of height only rescales the drawing. FLastWidth starts at -1, so the first resize
    // is always reported.
    if (Columns() == FLastWidth)
        return;
    FLastWidth = Columns();
    if (OnColumnsChanged)
        OnColumnsChanged();
}
