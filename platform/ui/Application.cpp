/*
 * Owns the program's forms and runs the Qt event loop around them. Forms enter through Adopt, the
 * first becoming the main form; Run shows it, stays in the loop until Qt quits, then deletes the
 * forms still alive. Errors caught by Barrier reach HandleException, are turned into text and end
 * in a message box, or on stderr while such a box is open.
 */
#include "platform/ui/Application.h"

#include "platform/ui/Form.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <cstdio>

namespace platform {

TApplication &Application()
{
    static TApplication app;
    return app;
}

bool IsHeadlessPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

QString ExceptionMessage(std::exception_ptr error)
{
    // A null pointer skips the rethrow and gets the same fixed text as an exception not derived
    // from std::exception.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error.");
}

void TApplication::Initialize()
{
    FTerminated = false;
    // Closing the main form ends the loop; other windows closing must not.
    QApplication::setQuitOnLastWindowClosed(false);
}

QString TApplication::Title() const
{
    return FTitle.isEmpty() ? QCoreApplication::applicationName() : FTitle;
}

void TApplication::Adopt(TForm *form)
{
    // Listed before DoCreate, so the form is already owned, and the main form already known, while
    // its creation code runs.
    FForms.emplace_back(form);
    if (!FMainForm)
        FMainForm = form;
    form->DoCreate();
}

void TApplication::Run()
{
    if (FMainForm && !FTerminated) {
        FMainForm->show();
        // Ended while the form was first being shown (a start-up box was open): close it as the
        // user would, so its close handlers run, and never start the loop.
        if (FTerminated && FMainForm)
            FMainForm->close();
        else
            QApplication::exec();
    }
    DestroyForms();
}

void TApplication::Terminate()
{
    FTerminated = true;
    QCoreApplication::quit();
}

void TApplication::DestroyForms()
{
    while (!FForms.empty()) {
        QPointer<TForm> form = FForms.back();
        // Taken off the list before the delete, so code run by the destructor no longer finds it
        // there. A form deleted elsewhere has left a null QPointer, and deleting null does
        // nothing.
        FForms.pop_back();
        delete form.data();
    }
    FMainForm = nullptr;
}

void TApplication::ShowException(const QString &message)
{
    try {
        if (FShowingError) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
            return;
        }
        FShowingError = true;
        QWidget *owner = QApplication::activeWindow();
        if (!owner)
            owner = FMainForm.data();
        ShowMessageBox(owner, message, Title(), mbOk, miError);
        FShowingError = false;
    } catch (...) {
        // Were the flag left set after a failed box, later errors would go to stderr only.
        FShowingError = false;
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    ShowException(ExceptionMessage(error));
}

} // namespace platform
