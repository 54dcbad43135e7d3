/*
 * Shows the latency chart of one host with buttons for the time span and an export to CSV. Reload
 * is the centre: buttons, zooming, a new host, a new width and the one-second timer lead to it,
 * and it settles the range, reads the columns from the database and hands them to the chart.
 * FFromMs and FToMs keep the range last settled, which the export uses as well. Nothing is read
 * while the window is hidden; showEvent catches up.
 */
#include "app/LatencyChartWindow.h"

#include "platform/ui/MessageBox.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Matched to kSpans by index, so both lists must change together.
const char *const kSpanNames[] = {"1 hour", "24 hours", "7 days", "30 days", "400 days"};

QString Milliseconds(uint32_t micros)
{
    // The C locale writes a decimal point whatever the user's settings: 1250 gives 1.250. A
    // decimal comma would split the CSV field.
    return QLocale::c().toString(micros / 1000.0, 'f', 3);
}

QString UtcTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString ResultText(const TStoredRow &row)
{
    // An hourly row sums up many probes and has no single outcome, so this comes before the
    // switch.
    if (row.Hourly)
        return QStringLiteral("hour");
    switch (row.Outcome) {
    case TStoredOutcome::Answered: return QStringLiteral("answered");
    case TStoredOutcome::NoAnswer: return QStringLiteral("no answer");
    case TStoredOutcome::Error: return QStringLiteral("error %1").arg(row.Status);
    case TStoredOutcome::Unresolved: return QStringLiteral("unresolved");
    case TStoredOutcome::NoSocket: return QStringLiteral("no socket");
    case TStoredOutcome::NotHostAddress: return QStringLiteral("not a host address");
    }
    return {};
}

} // namespace

TLatencyChartWindow::TLatencyChartWindow(const QString &databasePath, QWidget *parent)
    : TForm(parent), FPath(databasePath)
{
    setObjectName(QStringLiteral("LatencyChartWindow"));
    SetCaption(QStringLiteral("Latency chart"));
    Chart = new TLatencyChart(this);
    auto *buttons = new QHBoxLayout;
    auto *group = new QButtonGroup(this);
    for (size_t i = 0; i < kSpans.size(); ++i) {
        SpanButtons[i] = new QPushButton(QString::fromLatin1(kSpanNames[i]), this);
        SpanButtons[i]->setCheckable(true);
        group->addButton(SpanButtons[i]);
        buttons->addWidget(SpanButtons[i]);
        connect(SpanButtons[i], &QPushButton::clicked, this, [this, i] { SetSpan(kSpans[i]); });
    }
    // Setting the check does not emit clicked, so nothing is reloaded during construction.
    SpanButtons[0]->setChecked(true);
    buttons->addStretch();
    ExportButton = new QPushButton(QStringLiteral("Export CSV"), this);
    buttons->addWidget(ExportButton);
    connect(ExportButton, &QPushButton::clicked, this, [this] { ChooseExportFile(); });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(Chart, 1);
    resize(760, 380);

    Chart->OnZoom = [this](qint64 from, qint64 to) { Zoom(from, to); };
    // Setting the current span again is what drops the zoom.
    Chart->OnUnzoom = [this] { SetSpan(FSpanMs); };
    // Showing the window lays it out: the first read waits for its width.
    Chart->OnColumnsChanged = [this] {
        if (isVisible())
            Reload();
    };
    FLive = new QTimer(this);
    FLive->setInterval(1000);
    connect(FLive, &QTimer::timeout, this, [this] { Tick(); });
    FLive->start();
}

qint64 TLatencyChartWindow::Now() const
{
    return Clock ? Clock() : QDateTime::currentMSecsSinceEpoch();
}

void TLatencyChartWindow::ShowHost(const QString &key, const QString &address, const QString &name)
{
    // The same host again costs no read. A range zoomed into stays when the host changes, so hosts
    // can be compared over the same time.
    if (key == FKey && address == FAddress && name == FName)
        return;
    FKey = key;
    FAddress = address;
    FName = name;
    if (isVisible())
        Reload();
}

void TLatencyChartWindow::SetSpan(qint64 spanMs)
{
    FSpanMs = spanMs;
    FZoomed = false;
    for (size_t i = 0; i < kSpans.size(); ++i)
        SpanButtons[i]->setChecked(kSpans[i] == spanMs);
    Reload();
}

void TLatencyChartWindow::Zoom(qint64 fromMs, qint64 toMs)
{
    FZoomed = true;
    FFromMs = fromMs;
    // At least one millisecond long, so the chart never gets an empty range from a zoom.
    FToMs = std::max(toMs, fromMs + 1);
    Reload();
}

void TLatencyChartWindow::Reload()
{
    if (!isVisible())
        return;
    // An unzoomed range ends at the present, so it is computed anew on each reload; a zoomed one
    // keeps its bounds.
    if (!FZoomed) {
        FToMs = Now();
        FFromMs = FToMs - FSpanMs;
    }
    // Taken before the read: probes stored while it runs leave the figure differing from Stored(),
    // and the next Tick reads a zoomed range again.
    FStoredSeen = Stored ? Stored() : 0;
    TChart chart;
    QString range;
    if (FZoomed)
        range = QStringLiteral("%1 – %2 (double-click: back to the whole window)")
                    .arg(QDateTime::fromMSecsSinceEpoch(FFromMs).toString(QStringLiteral("d MMM HH:mm:ss")),
                         QDateTime::fromMSecsSinceEpoch(FToMs).toString(QStringLiteral("d MMM HH:mm:ss")));
    else
        for (size_t i = 0; i < kSpans.size(); ++i)
            if (kSpans[i] == FSpanMs)
                range = QStringLiteral("last %1").arg(QString::fromLatin1(kSpanNames[i]));
    // When the read fails, the chart stays empty but still gets the range, so that the crosshair
    // can name times.
    if (!TSampleReader(FPath).ReadChart(FKey, FFromMs, FToMs, Chart->Columns(), chart)) {
        chart.FromMs = FFromMs;
        chart.ToMs = FToMs;
        range = QStringLiteral("no probes are stored in %1").arg(FPath);
    }
    // Remembers what the chart was read for, so that showEvent can tell whether it is still
    // current.
    FReadKey = FKey;
    FReadColumns = Chart->Columns();
    // The two-argument form of arg fills both places in one pass, so a %2 within the name is left
    // as it is.
    const QString title = FName.isEmpty() ? FAddress : QStringLiteral("%1 (%2)").arg(FName, FAddress);
    Chart->SetChart(std::move(chart), title, range);
}

void TLatencyChartWindow::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    // Laying out may have read it already.
    if (FReadKey != FKey || FReadColumns != Chart->Columns())
        Reload();
}

void TLatencyChartWindow::Tick()
{
    if (!isVisible())
        return;
    // A window that ends now moves on; a zoomed one changes only when its range gets probes.
    if (!FZoomed || (Stored && Stored() != FStoredSeen))
        Reload();
}

bool TLatencyChartWindow::ExportCsv(const QString &fileName) const
{
    std::vector<TStoredRow> rows;
    if (!TSampleReader(FPath).ReadRows(FKey, FFromMs, FToMs, rows))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an earlier file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "host,time,until,probes,lost,min_ms,median_ms,max_ms,result\n";
    // A host with a comma or a quote is put in quotes with inner quotes doubled: a"b becomes
    // "a""b". The other fields are numbers, times and fixed words without commas.
    const QString host = FAddress.contains(u',') || FAddress.contains(u'"')
                             ? QLatin1Char('"') + QString(FAddress).replace(u'"', QLatin1String("\"\"")) + QLatin1Char('"')
                             : FAddress;
    for (const TStoredRow &r : rows) {
        // Without an answer the three round-trip fields stay empty, since a 0 would read as a
        // measured time.
        const bool rtt = r.Answered > 0;
        // A single probe has the same time in both time fields; an hourly row ends at its ToMs.
        QStringList fields{host, UtcTime(r.FromMs), UtcTime(r.Hourly ? r.ToMs : r.FromMs), QString::number(r.Probes),
                           QString::number(r.Lost), rtt ? Milliseconds(r.MinUs) : QString(),
                           rtt ? Milliseconds(r.MedianUs) : QString(), rtt ? Milliseconds(r.MaxUs) : QString(),
                           ResultText(r)};
        text += fields.join(u',').toUtf8() + '\n';
    }
    return file.write(text) == text.size() && file.commit();
}

void TLatencyChartWindow::ChooseExportFile()
{
    // Colons, as in IPv6 addresses, are not allowed in Windows file names. The time in the name is
    // the end of the range shown.
    const QString suggested = QStringLiteral("%1-%2.csv")
                                  .arg(QString(FAddress).replace(u':', u'-'),
                                       QDateTime::fromMSecsSinceEpoch(FToMs).toString(QStringLiteral("yyyyMMdd-HHmm")));
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                                      QStringLiteral("CSV files (*.csv)"));
    // An empty name means the dialog was cancelled, which needs no message.
    if (!file.isEmpty() && !ExportCsv(file))
        platform::ShowMessageBox(this, QStringLiteral("The chart's probes could not be written to %1.").arg(file),
                                 QStringLiteral("Latency chart"), platform::mbOk, platform::miWarning);
}
