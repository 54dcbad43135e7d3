/*
 * Decides how a message box request is answered: the newest interceptor comes first, then the log
 * on a platform without a user, and only then a real modal QMessageBox. Interceptors form a stack
 * through one global pointer, each remembering the one it replaced. Closing the modal windows
 * works from outside their loops: it ends them, and each waiting caller then carries on with a
 * cancelling answer.
 */
#include "platform/ui/MessageBox.h"

#include "platform/ui/Form.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform {
namespace {

MessageBoxInterceptor *g_interceptor = nullptr;

TMsgResult FirstButton(TMsgButtons buttons)
{
    return (buttons == mbYesNo || buttons == mbYesNoCancel) ? mrBoxYes : mrBoxOk;
}

bool NobodyCanAnswer()
{
    const QString platform = QApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

void CloseModalWindows()
{
    // A popup menu runs a loop of its own; closing one may bring up its parent menu.
    for (int i = 0; i < 64; ++i) {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        // A popup that refuses to close would be the active one again on the next turn; the bound
        // ends the loop even then.
        popup->close();
    }
    // Closing one window may free others: hold them weakly.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget> &w : windows) {
        if (!w || !w->isVisible())
            continue;
        // QMessageBox is a QDialog, so message boxes end here too. A form is touched only while in
        // its modal loop; other visible windows stay open.
        if (auto *dialog = qobject_cast<QDialog *>(w.data()))
            dialog->reject();
        else if (auto *form = qobject_cast<TForm *>(w.data()); form && form->InModalLoop())
            form->SetModalResult(mrCancel);
    }
}

MessageBoxInterceptor::MessageBoxInterceptor() : FPrevious(g_interceptor) { g_interceptor = this; }

MessageBoxInterceptor::MessageBoxInterceptor(TMsgResult answer)
    : FHasAnswer(true), FAnswer(answer), FPrevious(g_interceptor)
{
    g_interceptor = this;
}

// Puts back the interceptor that was current at construction, so nested ones must end in reverse
// order of creation.
MessageBoxInterceptor::~MessageBoxInterceptor() { g_interceptor = FPrevious; }

TMsgResult ShowMessageBox(QWidget *owner, const QString &text, const QString &caption,
                          TMsgButtons buttons, TMsgIcon icon)
{
    if (g_interceptor) {
        g_interceptor->FBoxes.push_back({text, caption, buttons, icon, owner});
        return g_interceptor->FHasAnswer ? g_interceptor->FAnswer : FirstButton(buttons);
    }
    if (NobodyCanAnswer()) {
        qWarning("Message box \"%s\": %s", qUtf8Printable(caption), qUtf8Printable(text));
        return FirstButton(buttons);
    }

    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case miNone: break;
    case miInformation: box.setIcon(QMessageBox::Information); break;
    case miWarning: box.setIcon(QMessageBox::Warning); break;
    case miError: box.setIcon(QMessageBox::Critical); break;
    case miQuestion: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons set;
    // Stays Cancel for the two sets that contain that button; the other sets name one of their
    // own.
    QMessageBox::StandardButton escape = QMessageBox::Cancel;
    switch (buttons) {
    case mbOk: set = QMessageBox::Ok; escape = QMessageBox::Ok; break;
    case mbOkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case mbYesNo: set = QMessageBox::Yes | QMessageBox::No; escape = QMessageBox::No; break;
    case mbYesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    box.setStandardButtons(set);
    box.setEscapeButton(escape);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return mrBoxOk;
    case QMessageBox::Yes: return mrBoxYes;
    case QMessageBox::No: return mrBoxNo;
    // Cancel lands here, and so does a box ended without a click, which has no clicked button. The
    // answer then follows escape: mbYesNo gives mrBoxNo, mbOk gives mrBoxOk.
    default: return escape == QMessageBox::No ? mrBoxNo : (escape == QMessageBox::Ok ? mrBoxOk : mrBoxCancel);
    }
}

} // namespace platform
