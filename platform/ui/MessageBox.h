#pragma once
// Message boxes. Tests install a MessageBoxInterceptor: it records every box and answers at once.
// Without one, on a platform where nobody can click (offscreen), a box never blocks either: it is
// logged and answered with its first button.
#include <QString>
#include <vector>

class QWidget;

namespace platform {

enum TMsgButtons { mbOk, mbOkCancel, mbYesNo, mbYesNoCancel };
enum TMsgIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum TMsgResult { mrBoxOk, mrBoxCancel, mrBoxYes, mrBoxNo };

// Shows a modal box and returns the button chosen (closing the box counts as Cancel or No).
TMsgResult ShowMessageBox(QWidget *owner, const QString &text, const QString &caption,
                          TMsgButtons buttons = mbOk, TMsgIcon icon = miNone);

// Closes every open popup menu, message box, dialog and modal form as Esc or the close button
// would: each modal loop returns to its caller with Cancel (or the box's escape answer).
void CloseModalWindows();

struct TMessageBoxRecord {
    QString Text;
    QString Caption;
    TMsgButtons Buttons = mbOk;
    TMsgIcon Icon = miNone;
    QWidget *Owner = nullptr;
};

// While alive, ShowMessageBox records instead of showing. Interceptors nest; the newest wins.
class MessageBoxInterceptor {
public:
    // Without an answer each box gets its first button (Ok or Yes).
    MessageBoxInterceptor();
    explicit MessageBoxInterceptor(TMsgResult answer);
    ~MessageBoxInterceptor();
    MessageBoxInterceptor(const MessageBoxInterceptor &) = delete;
    MessageBoxInterceptor &operator=(const MessageBoxInterceptor &) = delete;

    const std::vector<TMessageBoxRecord> &Boxes() const { return FBoxes; }
    void Clear() { FBoxes.clear(); }

private:
    friend TMsgResult ShowMessageBox(QWidget *, const QString &, const QString &, TMsgButtons, TMsgIcon);
    std::vector<TMessageBoxRecord> FBoxes;
    bool FHasAnswer = false;
    TMsgResult FAnswer = mrBoxOk;
    MessageBoxInterceptor *FPrevious = nullptr;
};

} // namespace platform
