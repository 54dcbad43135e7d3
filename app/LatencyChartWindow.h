#pragma once
// The window of the latency chart: one host's chart over a window of time that ends now (1 hour to
// 400 days) or over a range picked by dragging, read again as passes store more, and the shown
// range written out as CSV.
#include "app/LatencyChart.h"
#include "platform/ui/Form.h"

#include <QString>

#include <array>
#include <functional>

class QPushButton;
class QTimer;

class TLatencyChartWindow : public platform::TForm {
    Q_OBJECT
public:
    static constexpr qint64 kHourMs = 3600000;
    static constexpr std::array<qint64, 5> kSpans{kHourMs, 24 * kHourMs, 7 * 24 * kHourMs, 30 * 24 * kHourMs,
                                                   400 * 24 * kHourMs};

    explicit TLatencyChartWindow(const QString &databasePath, QWidget *parent = nullptr);

    // The host to chart (the selection moved); the window keeps its span.
    void ShowHost(const QString &key, const QString &address, const QString &name);
    QString Key() const { return FKey; }
    // One of kSpans, ending now; drops a zoom.
    void SetSpan(qint64 spanMs);
    void Zoom(qint64 fromMs, qint64 toMs);
    // Reads the store again for the range shown (while the window is visible).
    void Reload();
    // The shown range: every raw probe, and hourly figures where raw ones are gone. False when the
    // file cannot be written or the store cannot be read.
    bool ExportCsv(const QString &fileName) const;
    // Milliseconds since the epoch; tests set their own.
    std::function<qint64()> Clock;
    // The count of stored probes: a zoomed chart reads again only when it moves.
    std::function<uint64_t()> Stored;

    TLatencyChart *Chart;
    std::array<QPushButton *, kSpans.size()> SpanButtons;
    QPushButton *ExportButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint64 Now() const;
    void Tick();
    void ChooseExportFile();

    QString FPath, FKey, FAddress, FName;
    qint64 FSpanMs = kHourMs;
    bool FZoomed = false;
    qint64 FFromMs = 0, FToMs = 0;
    uint64_t FStoredSeen = 0;
    // What the chart holds was read for this host at this width.
    QString FReadKey;
    int FReadColumns = -1;
    QTimer *FLive;
};
