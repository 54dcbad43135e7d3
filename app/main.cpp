// Norvela: watches whether a list of hosts answers ICMP echo requests.
#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/StartupBus.h"
#include "platform/ui/Application.h"
#include "platform/ui/TerminationSignals.h"
#include "storage/WspolnyXML.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // --version and --help are answered before anything needs a display.
    if (const auto status = AnswerCommandLine(argc, argv, RunningExecutablePath(), stdout, stderr))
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
    app.CreateForm<TMainForm>();
    // Frees the window and its components when the loop ends, before the process-wide objects.
    app.Run();
    // The window's settings reach the disk once, after the message loop.
    WspolnyXML_Zakoncz();
    return 0;
}
