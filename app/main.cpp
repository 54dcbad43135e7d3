// Norvela: watches whether a list of hosts answers ICMP echo requests.
#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/StartupBus.h"
#include "platform/ui/Application.h"
#include "platform/ui/TerminationSignals.h"
#include "metrics/MetricsServer.h"
#include "storage/WspolnyXML.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    // The service without a window takes over before any GUI library is touched.
    if (const auto status = RunHeadless(argc, argv, RunningExecutablePath(), stderr))
        return *status;
    // --version and --help are answered before anything needs a display.
    if (const auto status = AnswerCommandLine(argc, argv, RunningExecutablePath(), stdout, stderr))
        return *status;
    TMetricsCommandLine metricsArgs;
    if (const auto status = ReadMetricsCommandLine(argc, argv, metricsArgs, stderr))
        return *status;

    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvela"));
    // Every window, the message boxes and the about window's picture show the program's icon.
    QApplication::setWindowIcon(NorvelaIcon());
    platform::TApplication &app = platform::Application();
    app.Initialize();
    platform::CloseMainFormOnTerminationSignals();
    SettleSessionBus();
    app.SetMainFormOnTaskBar(true);
    // The figures are served from before the window is shown until after it is gone.
    std::unique_ptr<TMetrics> metrics;
    std::unique_ptr<TMetricsServer> metricsServer;
    if (metricsArgs.Listen) {
        metrics = std::make_unique<TMetrics>(metricsArgs.Options);
        QString error;
        metricsServer = TMetricsServer::Start(*metricsArgs.Listen, *metrics, error);
        if (!metricsServer) {
            std::fprintf(stderr, "norvela: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        std::fprintf(stderr, "norvela: serving metrics at http://%s/metrics\n",
                     metricsServer->Address().toLocal8Bit().constData());
    }
    TMainForm *form = app.CreateForm<TMainForm>();
    if (metrics)
        form->SetMetrics(*metrics);
    // Frees the window and its components when the loop ends, before the process-wide objects.
    app.Run();
    metricsServer.reset();
    // The window's settings reach the disk once, after the message loop.
    WspolnyXML_Zakoncz();
    return 0;
}
