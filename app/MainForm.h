#pragma once
// The main window: the owner-drawn list of hosts, its popup menu, the status images and the
// refresh timer, and the order in which the configuration is loaded and the rows are rebuilt.
#include "platform/ui/Canvas.h"
#include "platform/ui/Form.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/Timer.h"
#include "probe/Ping.h"
#include "storage/QBDataStorageXml.h"
#include "threading/QBThread.h"
#include "watch/Watch.h"
#include "monitor/Record.h"
#include "store/SampleStore.h"

#include <QByteArray>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class TElement;
class TElement_Host;

class TQBMarvoAboutDialog;
class TTrayIcon;

class TMainForm : public platform::TForm {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    platform::TListBox *lb;
    platform::TPopupMenu *PopupMenu1;
    platform::TMenuItem *Odwieteraz1;
    platform::TMenuItem *N2;
    platform::TMenuItem *Odwiekonfiguracje1;
    platform::TMenuItem *Edytujplikkonfiguracyjny1;
    platform::TMenuItem *N1;
    platform::TMenuItem *Oprogramie1;
    // Beyond the four commands: the history of changes, and desktop notifications of them.
    platform::TMenuItem *N3;
    platform::TMenuItem *History1;
    platform::TMenuItem *NotifyOnChanges1;
    // Its sub-items FailedProbes1 to FailedProbes10 set how many failures in a row make a change.
    platform::TMenuItem *DownAfter1;
    // Beyond the four commands: the icon in the tray, off by default.
    platform::TMenuItem *ShowInTray1;
    // Beyond the four commands: the latency chart of the selected host, from the sample store.
    platform::TMenuItem *LatencyChart1;
    platform::TImageList *ilSts;
    platform::TTimer *TimerRefresh;
    TQBDataStorageXml *QBDataStorageXml1;
    TQBMarvoAboutDialog *QBMarvoAboutDialog1;
    TTrayIcon *TrayIcon() const { return FTrayIcon; }
    // Runs the probe passes, one at a time.
    TQBThread *QBTH_Ping;

    // Index into ListaElementow of the element the running pass is at, -1 when none. Written by
    // the pass in its worker thread, read while drawing.
    std::atomic<int> FRefreshInd{-1};

    // Serves the window's hosts, results and passes to Prometheus too; before the first showing.
    void SetMetrics(class TMetrics &metrics);

protected:
    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, platform::TCloseAction &Action);
    // The start hook: runs once, when the window is first shown.
    void QBDataStorageXml1AfterCzytajWsz(QObject *Sender);
    void TimerRefreshTimer(QObject *Sender);
    void Odwieteraz1Click(QObject *Sender);
    void Odwiekonfiguracje1Click(QObject *Sender);
    void Edytujplikkonfiguracyjny1Click(QObject *Sender);
    void Oprogramie1Click(QObject *Sender);
    void History1Click(QObject *Sender);
    void lbDrawItem(QObject *Control, int Index, const platform::TRect &Rect, platform::TOwnerDrawState State);

    // The concurrent pass, when the configuration chose it: the core probes, the rows follow at
    // most once a frame (worker thread).
    void ConcurrentPass(const TQBThread::TTerminatedFunc &Terminated);
    // A host of the concurrent pass was sent or settled since the last frame.
    std::atomic<bool> FRowsChanged{false};
    std::atomic<bool> FConcurrentRunning{false};
    QTimer *FFrameTimer = nullptr;

    // The body of a probe pass, in the worker thread.
    void QBTH_PingExecute2(QObject *Sender, const TQBThread::TSynchProc &SynchProc,
                           const TQBThread::TTerminatedFunc &Terminated, platform::TEvent *DoTerminateEvent);
    void QBTH_PingTerminate(QObject *Sender);

    void CzytajKonfig();
    virtual void OdswiezListe();
    virtual void OdrysujListe();

    // Whether a probe pass is running now.
    virtual bool PassRunning() const;
    // One echo to host (8-bit text); true when it answered. Called by the pass in its worker.
    virtual bool ProbeHost(const QByteArray &host, quint32 timeOut);
    // What the pass's current probe brought back (worker thread).
    TPingResult FLastProbe;
    // Set when the pass is told to stop: ends the wait of the probe in progress at once.
    TPingStop FPingStop;

    // Figures of the hosts, the history of their changes and the changes to tell.
    TWatch FWatch;
    // Where every result of a pass goes: FWatch, and the sinks beside it.
    TResults FResults{FWatch};

    // The pass hands one result to the figures and the history; worker thread.
    virtual void RecordResult(const TElement_Host &host, bool answered);
    // What the current probe brought back, as the pass that saw `answered` records it.
    TPingResult ResultOf(bool answered) const;

    // Every result kept in a database beside the settings file; opened at the start.
    std::unique_ptr<TSampleStore> FStore;

private:
    QString RowToolTip(int row) const;
    // Failures in a row before a host counts as down, for the history and the notifications.
    void SetFailuresForDown(int n);
    // The address of the selected host row; empty when none is selected.
    QString SelectedHost() const;
    // The host element a row shows; null for captions, blank rows and no row.
    const TElement_Host *HostOfRow(int row) const;
    class THistoryWindow *FHistoryWindow = nullptr;
    class TChangeNotifier *FNotifier = nullptr;
    TTrayIcon *FTrayIcon = nullptr;
    class TMetrics *FMetrics = nullptr;
    bool FKonfigLoaded = false;
    // Written by the pass, read when it has ended.
    std::chrono::steady_clock::time_point FPassStart;
    uint64_t FPassKernelDrops = 0;
    void ShowInTray1Click(QObject *Sender);
    void SetShowInTray(bool shown);
    void LatencyChart1Click(QObject *Sender);
    // The chart follows the selected host, or shows the first one.
    void ChartSelectedHost();
    class TLatencyChartWindow *FChartWindow = nullptr;

    // Guards the element list against a reload while the pass takes its next element.
    std::mutex FElementsLock;
    // Elements replaced by a reload during a pass, which may still use one; freed after it.
    std::vector<std::unique_ptr<TElement>> FRetired;
    // The element list the rows were last built from (0: none), and how many rows that gave.
    quint64 FRowsGeneration = 0;
    int FRowCount = -1;
};

// Draws Text in Rect with the canvas's current font. HAlign and VAlign: 0 left/top plus the
// margin, 1 centred (margin not applied), 2 right/bottom minus the margin; any other value puts the
// text at 0. With Clip the text is clipped to Rect (and Rect filled when the brush is solid).
void DrawTextInRect(platform::TCanvas &Canvas, const platform::TRect &Rect, const QString &Text, int HAlign,
                    int VAlign, int HMargin, int VMargin, bool Clip);
