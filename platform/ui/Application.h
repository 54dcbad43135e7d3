#pragma once
// The application object: the main form, the message loop, and the error box.
// Every handler this layer dispatches runs inside Barrier(): an error that escapes a handler is
// shown by ShowException and the program goes on; no exception ever unwinds through Qt.
#include "platform/ui/Form.h"

#include <QPointer>
#include <QString>
#include <exception>
#include <utility>
#include <vector>

namespace platform {

class TApplication {
public:
    // Call once after the QApplication exists.
    void Initialize();

    // The main form keeps the taskbar entry (our forms are top-level windows in any case).
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }

    // Caption of the error box; the application name unless set.
    QString Title() const;
    void SetTitle(const QString &title) { FTitle = title; }

    // Creates a form owned by the application and fires its OnCreate. The first one becomes the
    // main form; closing the main form ends Run().
    template <class T, class... Args>
    T *CreateForm(Args &&...args)
    {
        T *form = new T(std::forward<Args>(args)...);
        Adopt(form);
        return form;
    }
    TForm *MainForm() const { return FMainForm; }

    // Runs the message loop until the main form closes or Terminate() is called, then frees the
    // forms the application owns, newest first.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void DestroyForms();

    // The error box: the message in a box with the application's title. Never throws. While one
    // error box is open, further errors are only logged, so a failing paint cannot pile them up.
    void ShowException(const QString &message);
    void HandleException(std::exception_ptr error);

private:
    void Adopt(TForm *form);

    bool FMainFormOnTaskBar = false;
    bool FTerminated = false;
    bool FShowingError = false;
    QString FTitle;
    QPointer<TForm> FMainForm;
    std::vector<QPointer<TForm>> FForms;
};

TApplication &Application();

// The platforms without a desktop (offscreen, minimal): no tray, no session bus of a desktop.
bool IsHeadlessPlatform();

// The text of an error: what() for standard exceptions (UTF-8), a fixed text otherwise.
QString ExceptionMessage(std::exception_ptr error);

// Runs f; an escaping error goes to Application().HandleException. Returns false when f threw.
template <class F>
bool Barrier(F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        Application().HandleException(std::current_exception());
        return false;
    }
}

} // namespace platform
