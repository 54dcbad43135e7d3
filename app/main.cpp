// Norvela: watches whether a list of hosts answers ICMP echo requests.
#include "app/MainForm.h"
#include "platform/ui/Application.h"
#include "platform/ui/TerminationSignals.h"
#include "storage/WspolnyXML.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Norvela"));
    platform::TApplication &app = platform::Application();
    app.Initialize();
    platform::CloseMainFormOnTerminationSignals();
    app.SetMainFormOnTaskBar(true);
    app.CreateForm<TMainForm>();
    // Frees the window and its components when the loop ends, before the process-wide objects.
    app.Run();
    // The window's settings reach the disk once, after the message loop.
    WspolnyXML_Zakoncz();
    return 0;
}
