#include "app/MainForm.h"

#include "about/QBMarvoAboutDialog.h"
#include "app/LatencyChartWindow.h"
#include "app/StatusImages.h"
#include "app/PokazInfo.h"
#include "app/HistoryWindow.h"
#include "app/TrayIcon.h"
#include "config/ConfigNotice.h"
#include "config/Konfig.h"
#include "config/ListaElementow.h"
#include "metrics/Metrics.h"
#include "platform/core/CodePage.h"
#include "platform/core/Shell.h"
#include "platform/ui/MessageBox.h"
#include "monitor/ConcurrentPass.h"
#include "monitor/Record.h"
#include "monitor/StoreSink.h"
#include "probe/Ping.h"
#include "threading/ForceMainThread.h"
#include "watch/ChangeNotifier.h"
#include "watch/HostTooltip.h"
#include "storage/StoredUserValue.h"
#include "storage/WspolnyXML.h"
#include "platform/core/FilePath.h"
#include "platform/core/MainThreadCalls.h"

#include <QApplication>
#include <QDateTime>

#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace platform;

namespace {

const QColor clBlack(0, 0, 0);
const QColor clBlue(0, 0, 255);

// The part of text that can show in `room` pixels: every visible character is at least a pixel
// wide, so that many characters (never fewer than 256) already fill the room and the rest would lie
// past the edge of the row. Keeps painting a name of megabytes as cheap as painting a short one.
QString VisiblePart(const QString &text, int room)
{
    const qsizetype bound = std::max(256, room);
    if (text.size() <= bound)
        return text;
    // Never split a surrogate pair.
    const qsizetype n = text.at(bound - 1).isHighSurrogate() ? bound - 1 : bound;
    return text.left(n);
}

} // namespace

TMainForm::TMainForm(QWidget *parent) : TForm(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    SetBorderStyle(bsSizeToolWin);
    SetClientSize(217, 315);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);   // 8 points at 96 dots per inch
    setFont(f);
    setBackgroundRole(QPalette::Button);
    // A monitor is glanced at while another window has the focus: row tooltips show there too.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    OnCreate = [this](QObject *s) { FormCreate(s); };
    OnClose = [this](QObject *s, TCloseAction &a) { FormClose(s, a); };

    PopupMenu1 = new TPopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Odwieteraz1 = PopupMenu1->Add(QStringLiteral("Odwieteraz1"), QStringLiteral("Refresh now"));
    N2 = PopupMenu1->Add(QStringLiteral("N2"), QStringLiteral("-"));
    Odwiekonfiguracje1 = PopupMenu1->Add(QStringLiteral("Odwiekonfiguracje1"), QStringLiteral("Refresh configuration"));
    Edytujplikkonfiguracyjny1 =
        PopupMenu1->Add(QStringLiteral("Edytujplikkonfiguracyjny1"), QStringLiteral("Edit configuration file"));
    N1 = PopupMenu1->Add(QStringLiteral("N1"), QStringLiteral("-"));
    Oprogramie1 = PopupMenu1->Add(QStringLiteral("Oprogramie1"), QStringLiteral("About"));
    Odwieteraz1->OnClick = [this](QObject *s) { Odwieteraz1Click(s); };
    Odwiekonfiguracje1->OnClick = [this](QObject *s) { Odwiekonfiguracje1Click(s); };
    Edytujplikkonfiguracyjny1->OnClick = [this](QObject *s) { Edytujplikkonfiguracyjny1Click(s); };
    Oprogramie1->OnClick = [this](QObject *s) { Oprogramie1Click(s); };
    N3 = PopupMenu1->Add(QStringLiteral("N3"), QStringLiteral("-"));
    History1 = PopupMenu1->Add(QStringLiteral("History1"), QStringLiteral("History"));
    History1->OnClick = [this](QObject *s) { History1Click(s); };
    NotifyOnChanges1 = PopupMenu1->Add(QStringLiteral("NotifyOnChanges1"), QStringLiteral("Notify on changes"));
    NotifyOnChanges1->SetChecked(false);
    DownAfter1 = PopupMenu1->Add(QStringLiteral("DownAfter1"), QStringLiteral("Down after"));
    for (int n = 1; n <= TWatch::kMaxFailuresForDown; ++n) {
        TMenuItem *item = DownAfter1->Add(QStringLiteral("FailedProbes%1").arg(n),
                                          n == 1 ? QStringLiteral("1 failed probe") : QStringLiteral("%1 failed probes").arg(n));
        item->OnClick = [this, n](QObject *) { SetFailuresForDown(n); };
    }
    SetFailuresForDown(FWatch.FailuresForDown());
    FNotifier = new TChangeNotifier(this);
    ShowInTray1 = PopupMenu1->Add(QStringLiteral("ShowInTray1"), QStringLiteral("Show in tray"));
    ShowInTray1->SetChecked(false);
    // Whether the desktop has a tray is asked only once the icon is to be shown.
    ShowInTray1->SetEnabled(TTrayIcon::Possible());
    ShowInTray1->OnClick = [this](QObject *s) { ShowInTray1Click(s); };
    FTrayIcon = new TTrayIcon(this, PopupMenu1->Menu());
    FTrayIcon->OnAvailable = [this](bool available) { ShowInTray1->SetEnabled(available); };
    LatencyChart1 = PopupMenu1->Add(QStringLiteral("LatencyChart1"), QStringLiteral("Latency chart"));
    LatencyChart1->OnClick = [this](QObject *s) { LatencyChart1Click(s); };

    lb = new TListBox(this);
    lb->setObjectName(QStringLiteral("lb"));
    lb->setFrameShape(QFrame::NoFrame);
    lb->SetItemHeight(18);
    lb->SetPopupMenu(PopupMenu1);
    lb->OnDrawItem = [this](QObject *c, int i, const TRect &r, TOwnerDrawState s) { lbDrawItem(c, i, r, s); };
    lb->OnToolTip = [this](int row) { return RowToolTip(row); };
    lb->OnSelect = [this] {
        if (FChartWindow && FChartWindow->isVisible())
            ChartSelectedHost();
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lb);

    ilSts = new TImageList(this, 16, 16);
    ilSts->setObjectName(QStringLiteral("ilSts"));
    ilSts->Add(StatusArrowImage());
    ilSts->Add(StatusBallImage(kStatusRed));
    ilSts->Add(StatusBallImage(kStatusGreen));

    // Repaints the rows of a concurrent pass at most once a frame, however fast results come.
    FFrameTimer = new QTimer(this);
    FFrameTimer->setInterval(16);
    connect(FFrameTimer, &QTimer::timeout, this, [this] {
        if (FRowsChanged.exchange(false, std::memory_order_relaxed))
            OdswiezListe();
    });

    TimerRefresh = new TTimer(this);
    TimerRefresh->setObjectName(QStringLiteral("TimerRefresh"));
    TimerRefresh->SetEnabled(false);
    TimerRefresh->OnTimer = [this](QObject *s) { TimerRefreshTimer(s); };

    QBTH_Ping = new TQBThread(this);
    QBTH_Ping->setObjectName(QStringLiteral("QBTH_Ping"));
    QBTH_Ping->SetUserData(QVariant());
    QBTH_Ping->SetOnTerminateSynch(true);
    QBTH_Ping->OnExecute2 = [this](QObject *s, const TQBThread::TSynchProc &p, const TQBThread::TTerminatedFunc &t,
                                   TEvent *e) { QBTH_PingExecute2(s, p, t, e); };
    QBTH_Ping->OnTerminate = [this](QObject *s) { QBTH_PingTerminate(s); };

    // Without an ICMP socket every host would turn red for no visible reason: say why, once, and
    // let the pass go on meanwhile.
    SetPingUnavailableNotice([](const QString &message) {
        QMetaObject::invokeMethod(
            qApp, [message] { ShowMessageBox(nullptr, message, QStringLiteral("Norvela"), mbOk, miWarning); },
            Qt::QueuedConnection);
    });

    // The configuration's notices (the example written, a file it cannot read) in the info box.
    SetConfigNotice([](const QString &text) { PokazInfo(text); });
    // A save of the settings that fails while the window is open says so in a box of its own.
    SetSettingsNotice(
        [this](const QString &text) { ShowMessageBox(this, text, QStringLiteral("Norvela"), mbOk, miWarning); });

    // Restores the window at its first showing and then raises the start hook.
    QBDataStorageXml1 = new TQBDataStorageXml(this);
    QBDataStorageXml1->setObjectName(QStringLiteral("QBDataStorageXml1"));
    QBDataStorageXml1->SetAktywny(true);
    QBDataStorageXml1->SetAutoSekcja(true);
    QBDataStorageXml1->SetSekcja(QStringLiteral("MainForm"));
    QBDataStorageXml1->SetTylkoPierwszeShow(true);
    QBDataStorageXml1->SetZachowajPozFormy(true);
    QBDataStorageXml1->SetZachowajSizeFormy(true);
    QBDataStorageXml1->SetZachowajSkaleFormy(true);
    QBDataStorageXml1->SetPrzesunOknoJesliZaEkranem(true);
    QBDataStorageXml1->SetMainDataStorage(true);
    QBDataStorageXml1->SetDoAlwaysOnZmianaSkali(true);
    QBDataStorageXml1->AfterCzytajWsz = [this](QObject *s) { QBDataStorageXml1AfterCzytajWsz(s); };
    KeepUserChoice(*QBDataStorageXml1, QStringLiteral("ShowInTray"), false,
                   [this] { return ShowInTray1->Checked(); }, [this](bool shown) { SetShowInTray(shown); });
    KeepUserChoice(*QBDataStorageXml1, QStringLiteral("NotifyOnChanges"), false,
                   [this] { return NotifyOnChanges1->Checked(); }, [this](bool on) { NotifyOnChanges1->SetChecked(on); });
    KeepUserNumber(*QBDataStorageXml1, QStringLiteral("FailuresForDown"), TWatch::kDefaultFailuresForDown, 1,
                   TWatch::kMaxFailuresForDown, [this] { return FWatch.FailuresForDown(); },
                   [this](int n) { SetFailuresForDown(n); });

    QBMarvoAboutDialog1 = new TQBMarvoAboutDialog(this);
    QBMarvoAboutDialog1->setObjectName(QStringLiteral("QBMarvoAboutDialog1"));
}

TMainForm::~TMainForm()
{
    // Stop and wait for a pass while the window is still whole: the pass calls into it, and the
    // elements it uses are freed only after the window.
    FPingStop.Set();
    delete QBTH_Ping;
    QBTH_Ping = nullptr;
    // The save at program end comes after the window: it goes to standard error.
    SetSettingsNotice({});
}

void TMainForm::SetMetrics(TMetrics &metrics)
{
    FMetrics = &metrics;
    FResults.AddSink(metrics.Sink());
}

void TMainForm::FormCreate(QObject *)
{
    SetCaption(QStringLiteral("Norvela"));
    QBMarvoAboutDialog1->SetNazwaProgramu(QStringLiteral("Norvela"));
}

void TMainForm::FormClose(QObject *, TCloseAction &)
{
    FRefreshInd = -1;
    TimerRefresh->SetEnabled(false);
    // Ask a running pass to stop; it notices at its next check, and a probe waiting for its
    // reply stops waiting. Do not wait for it.
    QBTH_Ping->Terminate(false);
    FPingStop.Set();
}

void TMainForm::QBDataStorageXml1AfterCzytajWsz(QObject *)
{
    // The history of changes lies beside the settings file, known once the settings are read.
    if (!FWatch.History() && WspolnyXML())
        FWatch.SetHistory(std::make_shared<THistoryLog>(ChangeFileExt(WspolnyXML()->NazwaPliku(), QStringLiteral(".log"))));
    CzytajKonfig();
    // The store joins the results' path before the first pass; its problems go to the notice box.
    if (!FStore && WspolnyXML()) {
        FStore = OpenSampleStore(WspolnyXML()->NazwaPliku(), Konfig.Params(), [](const QString &text) {
            QMetaObject::invokeMethod(qApp, [text] { PokazInfo(text); }, Qt::QueuedConnection);
        });
        if (FStore)
            FResults.AddSink(StoreSink(*FStore));
    }
    OdswiezListe();
    QBTH_Ping->Execute();
}

// Both start a pass unless one is running (the worker component ignores the start then).
void TMainForm::TimerRefreshTimer(QObject *)
{
    QBTH_Ping->Execute();
}

void TMainForm::Odwieteraz1Click(QObject *)
{
    QBTH_Ping->Execute();
}

void TMainForm::Odwiekonfiguracje1Click(QObject *)
{
    CzytajKonfig();
}

void TMainForm::Edytujplikkonfiguracyjny1Click(QObject *)
{
    // A failure to start the editor is not reported.
    EditTextFile(TKonfig::PodajNazwePliku());
}

void TMainForm::Oprogramie1Click(QObject *)
{
    QBMarvoAboutDialog1->Show();
}

void TMainForm::History1Click(QObject *)
{
    const auto history = FWatch.History();
    if (!history)
        return;
    // The writer is not waited for: it writes each change as soon as it has it, and a file system
    // that stopped answering must not hold the window.
    if (!FHistoryWindow)
        FHistoryWindow = new THistoryWindow(this);
    FHistoryWindow->Load(history->FileName(), SelectedHost());
    FHistoryWindow->show();
    FHistoryWindow->raise();
    FHistoryWindow->activateWindow();
}

void TMainForm::ShowInTray1Click(QObject *)
{
    SetShowInTray(ShowInTray1->Checked());
}

// Without a tray the choice is kept, so that a run on such a desktop does not forget it.
void TMainForm::SetShowInTray(bool shown)
{
    ShowInTray1->SetChecked(shown);
    FTrayIcon->SetShown(shown);
}

void TMainForm::LatencyChart1Click(QObject *)
{
    if (!WspolnyXML())
        return;
    if (!FChartWindow) {
        FChartWindow = new TLatencyChartWindow(StoreFileName(WspolnyXML()->NazwaPliku()), this);
        FChartWindow->Stored = [this] { return FStore ? FStore->Stored() : 0; };
    }
    ChartSelectedHost();
    FChartWindow->show();
    FChartWindow->raise();
    FChartWindow->activateWindow();
}

void TMainForm::ChartSelectedHost()
{
    const TElement_Host *host = HostOfRow(lb->ItemIndex());
    for (size_t i = 0; !host && i < ListaElementow.size(); ++i)
        host = dynamic_cast<const TElement_Host *>(ListaElementow[i].get());
    if (host)
        FChartWindow->ShowHost(host->Key, host->Host, host->Nazwa);
}

const TElement_Host *TMainForm::HostOfRow(int row) const
{
    bool ok = false;
    const int n = lb->Item(row).toInt(&ok);
    if (!ok || n < 0 || n >= static_cast<int>(ListaElementow.size()))
        return nullptr;
    return dynamic_cast<const TElement_Host *>(ListaElementow[size_t(n)].get());
}

QString TMainForm::SelectedHost() const
{
    const TElement_Host *host = HostOfRow(lb->ItemIndex());
    return host ? host->Host : QString();
}

bool TMainForm::PassRunning() const { return QBTH_Ping && QBTH_Ping->Running(); }

bool TMainForm::ProbeHost(const QByteArray &host, quint32 timeOut)
{
    return Ping(host, timeOut, &FLastProbe, &FPingStop);
}

TPingResult TMainForm::ResultOf(bool answered) const
{
    // A probe that handed nothing back (it failed, or a test stands in) counts by its status.
    if (FLastProbe.Answered != answered)
        return {answered ? TPingOutcome::Answered : TPingOutcome::NoAnswer, answered, 0, 0};
    return FLastProbe;
}

void TMainForm::RecordResult(const TElement_Host &host, bool answered)
{
    FResults.Record(host, ResultOf(answered));
}

void TMainForm::SetFailuresForDown(int n)
{
    FWatch.SetFailuresForDown(n);
    // Exactly the chosen sub-item keeps its check mark, also when it was chosen again.
    const auto &items = DownAfter1->Items();
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->SetChecked(int(i) + 1 == FWatch.FailuresForDown());
}

QString TMainForm::RowToolTip(int row) const
{
    const TElement_Host *host = HostOfRow(row);
    return host ? HostTooltip(host->Host, host->Nazwa, FWatch.Figures(host->Key)) : QString();
}

void TMainForm::QBTH_PingExecute2(QObject *, const TQBThread::TSynchProc &, const TQBThread::TTerminatedFunc &Terminated,
                                  TEvent *)
{
    // A stop request comes after Terminate: one made before this reset is seen by Terminated.
    FPingStop.Reset();
    FPassStart = std::chrono::steady_clock::now();
    FPassKernelDrops = 0;
    if (Konfig.Params().Concurrent()) {
        ConcurrentPass(Terminated);
        return;
    }
    // The three requests to the main thread, shared by the whole pass and released when it returns.
    // A rebuild on change goes with the next request, in one call and in the same order, so that
    // the pass makes one call per host also when every status changes.
    struct TPassContext {
        TProcedureRef Repaint, RebuildOnChange, RebuildAtEnd, RebuildThenRepaint, RebuildThenRebuildAtEnd;
    };
    const auto context = std::make_shared<const TPassContext>(TPassContext{
        [this] { OdrysujListe(); }, [this] { OdswiezListe(); }, [this] { OdswiezListe(); },
        [this] {
            OdswiezListe();
            OdrysujListe();
        },
        [this] {
            OdswiezListe();
            OdswiezListe();
        }});
    bool rebuildDue = false;
    int i = 0;
    while (!Terminated()) {
        TElement *element;
        {
            std::lock_guard<std::mutex> lk(FElementsLock);
            if (i >= static_cast<int>(ListaElementow.size()))
                break;
            element = ListaElementow[static_cast<size_t>(i)].get();
        }
        FRefreshInd = i;
        ++i;
        auto *host = dynamic_cast<TElement_Host *>(element);
        if (!host)
            continue;
        if (Terminated()) {
            if (rebuildDue)
                ForceMainThread(context->RebuildOnChange);
            return;
        }
        ForceMainThread(rebuildDue ? context->RebuildThenRepaint : context->Repaint);
        rebuildDue = false;
        TElement_Host::TSts sts = TElement_Host::hsBrak;
        if (const TElement_Host *primary = SharedProbe(*host)) {
            // The address was probed earlier in this pass: this row shows that result.
            sts = primary->Sts;
        } else {
            FLastProbe = {};
            try {
                if (ProbeHost(ToAnsi(host->Host), Konfig.Params().TimeOut))
                    sts = TElement_Host::hsOK;
            } catch (...) {
                // A failed probe counts as no answer.
            }
            // A probe whose wait a stop request cut short has no result to show.
            if (FLastProbe.Outcome == TPingOutcome::Interrupted)
                return;
            RecordResult(*host, sts == TElement_Host::hsOK);
        }
        if (sts != host->Sts) {
            host->Sts = sts;
            if (Terminated())
                return;
            rebuildDue = true;
        }
    }
    FRefreshInd = -1;
    ForceMainThread(rebuildDue ? context->RebuildThenRebuildAtEnd : context->RebuildAtEnd);
}

void TMainForm::ConcurrentPass(const TQBThread::TTerminatedFunc &Terminated)
{
    std::vector<TElement_Host *> hosts;
    {
        // A reload during the pass retires these elements until the pass has ended.
        std::lock_guard<std::mutex> lk(FElementsLock);
        for (const auto &element : ListaElementow)
            if (auto *host = dynamic_cast<TElement_Host *>(element.get()))
                hosts.push_back(host);
    }
    if (Terminated())
        return;
    ForceMainThread([this] {
        FConcurrentRunning = true;
        FFrameTimer->start();
    });
    const TConcurrentPassOptions options = PassOptions(Konfig.Params());
    const auto changed = [this](const TElement_Host &) { FRowsChanged.store(true, std::memory_order_relaxed); };
    const TPassSummary summary = RunConcurrentPass(hosts, options, FResults, FPingStop, {changed, changed});
    FPassKernelDrops = summary.KernelDrops;
    // A dropped reply shows its host as not answering: say that it happened.
    if (summary.KernelDrops > 0)
        std::fprintf(stderr,
                     "norvela: %llu echo replies were dropped for want of receive-buffer room; their hosts "
                     "show as not answering until the next pass\n",
                     static_cast<unsigned long long>(summary.KernelDrops));
    if (summary.Stopped || Terminated())
        return;
    ForceMainThread([this] {
        FConcurrentRunning = false;
        FFrameTimer->stop();
        FRowsChanged = false;
        OdswiezListe();
    });
}

void TMainForm::QBTH_PingTerminate(QObject *)
{
    FRefreshInd = -1;
    FConcurrentRunning = false;
    FFrameTimer->stop();
    if (FMetrics)
        FMetrics->PassEnded(std::chrono::duration<double>(std::chrono::steady_clock::now() - FPassStart).count(),
                            QDateTime::currentMSecsSinceEpoch(), FPassKernelDrops);
    // A pass started since this one ended may use the elements retired during it.
    if (!QBTH_Ping->Running())
        FRetired.clear();
    // The changes of the pass, in one notification; taken also when off, so that turning it on
    // later does not tell old news.
    const auto told = FWatch.TakeTold();
    if (NotifyOnChanges1->Checked())
        FNotifier->Notify(told);
}

void TMainForm::CzytajKonfig()
{
    bool loaded = false;
    try {
        loaded = Konfig.CzytajZPliku();
    } catch (...) {
        if (FMetrics)
            FMetrics->ConfigLoaded(false, QDateTime::currentMSecsSinceEpoch(), FKonfigLoaded);
        throw;
    }
    {
        // A running pass may be probing one of the old elements: it stays alive until the pass
        // has ended, and the pass goes on with the new list.
        std::lock_guard<std::mutex> lk(FElementsLock);
        if (QBTH_Ping->Running())
            for (auto &element : ListaElementow.TakeAll())
                FRetired.push_back(std::move(element));
        ListaElementow.UtworzZKonfig(Konfig);
        // Hosts whose address stays keep their figures.
        QSet<QString> hosts;
        for (const auto &element : ListaElementow)
            if (const auto *host = dynamic_cast<const TElement_Host *>(element.get()))
                hosts.insert(host->Key);
        FWatch.Retain(hosts);
    }
    ApplyStoreLimits(FStore.get(), Konfig.Params());
    const quint32 refresh = Konfig.Params().Refresh;
    if (refresh != 0)
        TimerRefresh->SetInterval(refresh * 1000u);
    TimerRefresh->SetEnabled(false);
    TimerRefresh->SetEnabled(true);
    if (FMetrics) {
        FMetrics->SetHosts(ListaElementow);
        FMetrics->SetRefreshSeconds(TimerRefresh->Interval() / 1000.0);
        FMetrics->ConfigLoaded(loaded, QDateTime::currentMSecsSinceEpoch(), FKonfigLoaded);
    }
    FKonfigLoaded = true;
    // The new list has no results yet: the tray knows nothing until the pass reaches its hosts.
    FTrayIcon->Update(ListaElementow);
}

void TMainForm::OdswiezListe()
{
    // Within a pass (a rebuild on change) the tally may wait a little; the rebuild at its end and
    // any other rebuild bring the tray up to date at once.
    if (FRefreshInd >= 0 || FConcurrentRunning)
        FTrayIcon->UpdateSoon(ListaElementow);
    else
        FTrayIcon->Update(ListaElementow);
    // Rows hold element indexes, so only a new element list changes them. A pass rebuilds after
    // every status change: then the rows stay as they are and only the repaint is left.
    if (ListaElementow.Generation() == FRowsGeneration && lb->Count() == FRowCount) {
        OdrysujListe();
        return;
    }
    int T = lb->TopIndex();
    int I = lb->ItemIndex();
    {
        // Updates resume also when building the rows fails.
        struct UpdateGuard {
            TListBox *lb;
            ~UpdateGuard() { lb->EndUpdate(); }
        } guard{lb};
        lb->BeginUpdate();
        lb->Clear();
        FRowsGeneration = 0;
        for (size_t i = 0; i < ListaElementow.size(); ++i)
            if (ListaElementow[i]->Wyswietlaj())
                lb->AddItem(QString::number(i));
        FRowsGeneration = ListaElementow.Generation();
        FRowCount = lb->Count();
    }
    const int count = lb->Count();
    auto clamp = [count](int v) {
        if (v < -1)
            v = 0;
        if (v >= count)
            v = count - 1;
        return v;
    };
    I = clamp(I);
    if (I >= 0 && I < count)
        lb->SetItemIndex(I);
    T = clamp(T);
    if (T >= 0 && T < count)
        lb->SetTopIndex(T);
    OdrysujListe();
}

void TMainForm::OdrysujListe()
{
    lb->Invalidate();
}

void TMainForm::lbDrawItem(QObject *, int Index, const TRect &Rect, TOwnerDrawState)
{
    TCanvas &c = *lb->Canvas();
    c.SetFontColor(lb->FontColor());
    c.SetBrushColor(lb->Color());
    c.FillRect(Rect);

    bool ok = false;
    int n = lb->Item(Index).toInt(&ok);
    if (!ok)
        n = -1;
    if (n < 0 || n >= static_cast<int>(ListaElementow.size()))
        return;
    const TElement *element = ListaElementow[n].get();

    if (const auto *text = dynamic_cast<const TElement_Text *>(element)) {
        c.SetFontStyle(fsBold);
        c.SetFontColor(clBlack);
        DrawTextInRect(c, Rect, VisiblePart(text->Tekst, Rect.Width()), 1, 1, 2, 2, true);
        c.SetFontStyle(0);
        return;
    }
    const auto *host = dynamic_cast<const TElement_Host *>(element);
    if (!host)
        return;

    const int rowHeight = Rect.Bottom - Rect.Top;
    int x = Rect.Left + 2;
    const int y = Rect.Top + (rowHeight - c.TextHeight(QStringLiteral("Wj"))) / 2;
    int image = -1;
    if (PassRunning() && (n == FRefreshInd || host->InFlight))
        image = 0;
    else if (host->Sts == TElement_Host::hsBrak)
        image = 1;
    else if (host->Sts == TElement_Host::hsOK)
        image = 2;
    if (image >= 0)
        ilSts->Draw(c, x, Rect.Top + (rowHeight - ilSts->Height()) / 2, image, true);
    x += ilSts->Width() + 2;

    c.SetFontColor(clBlack);
    c.SetFontStyle(0);
    const QString name = host->Nazwa.isEmpty() ? QStringLiteral("-?-") : VisiblePart(host->Nazwa, Rect.Right - x);
    c.TextOut(x, y, name);
    x += c.TextWidth(name) + 2;
    // A name as wide as the row leaves the address past its edge.
    if (x >= Rect.Right)
        return;

    c.SetFontColor(clBlue);
    const QString address = QStringLiteral("(%1)").arg(VisiblePart(host->Host, Rect.Right - x));
    c.TextOut(std::max(Rect.Right - 2 - c.TextWidth(address), x), y, address);
}

void DrawTextInRect(TCanvas &Canvas, const TRect &Rect, const QString &Text, int HAlign, int VAlign, int HMargin,
                    int VMargin, bool Clip)
{
    const int w = Canvas.TextWidth(Text);
    const int h = Canvas.TextHeight(Text);
    int x = 0;
    int y = 0;
    switch (HAlign) {
    case 0: x = Rect.Left + HMargin; break;
    case 1: x = Rect.Left + (Rect.Right - Rect.Left - w) / 2; break;
    case 2: x = Rect.Right - w - HMargin; break;
    default: break;
    }
    switch (VAlign) {
    case 0: y = Rect.Top + VMargin; break;
    case 1: y = Rect.Top + (Rect.Bottom - Rect.Top - h) / 2; break;
    case 2: y = Rect.Bottom - h - VMargin; break;
    default: break;
    }
    if (Clip)
        Canvas.TextRect(Rect, x, y, Text);
    else
        Canvas.TextOut(x, y, Text);
}
