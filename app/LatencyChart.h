#pragma once
// The latency chart of one host, drawn with QPainter from the store's pixel columns: time on x,
// round trip on y from 0, the median as a line coloured by the share of lost probes, the min-max
// spread as grey smoke, lost probes as marks below the axis, nothing where there is no data; a
// header with the range's figures, a crosshair with the figures under the mouse, and a drag that
// picks a range to zoom to.
#include "store/SampleStore.h"

#include <QColor>
#include <QWidget>

#include <functional>

// Green for no loss, stepping at 1, 5, 10, 25 and 50 % to dark red when every probe was lost.
QColor LossColour(uint32_t lost, uint32_t probes);
// A round trip for people: "0.042 ms", "1.25 ms", "210 ms".
QString FormatRoundTrip(double micros);

class TLatencyChart : public QWidget {
    Q_OBJECT
public:
    explicit TLatencyChart(QWidget *parent = nullptr);

    void SetChart(TChart chart, const QString &title, const QString &rangeLabel);
    const TChart &Chart() const { return FChart; }

    // Where the columns go, one per pixel, and the axis at its bottom edge.
    QRect PlotRect() const;
    int Columns() const { return PlotRect().width(); }
    int XOfColumn(int column) const { return PlotRect().left() + column; }
    int YOf(double micros) const;
    double TopMicros() const { return FTopUs; }
    // The time at x within the plot.
    qint64 TimeAt(int x) const;
    // The header's figures line, as drawn.
    QString FiguresText() const;

    // A drag picked [fromMs, toMs); a double click or a right click asks for the whole window back.
    std::function<void(qint64 fromMs, qint64 toMs)> OnZoom;
    std::function<void()> OnUnzoom;
    // The plot changed width: the columns must be read again.
    std::function<void()> OnColumnsChanged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PaintHeader(QPainter &p) const;
    void PaintGrid(QPainter &p) const;
    void PaintData(QPainter &p) const;
    void PaintCrosshair(QPainter &p) const;
    // The column with probes nearest to x within a few pixels; -1 when none.
    int ColumnNear(int x) const;
    // Whether two columns with probes are joined: nothing between them and no pause longer than
    // the host's usual interval allows.
    bool Joined(int from, int to) const;

    TChart FChart;
    QString FTitle, FRangeLabel;
    double FTopUs = 1000;  // the top of the plot
    double FStepUs = 200;  // between two lines of the grid
    QPoint FMouse{-1, -1};
    int FDragFrom = -1;
    int FLastWidth = -1;
};
