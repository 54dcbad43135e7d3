#pragma once
// TForm: a top-level window whose handlers are plain assignable members, so a component can save
// the form's handler, install its own, chain to the saved one, and put it back when it goes away.
// Every handler runs behind the application's exception barrier.
#include "platform/core/Events.h"

#include <QRect>
#include <QWidget>
#include <functional>

class QEventLoop;

namespace platform {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

using TCloseEvent = std::function<void(QObject *Sender, TCloseAction &Action)>;
using TCloseQueryEvent = std::function<void(QObject *Sender, bool &CanClose)>;
// Key is a virtual-key code (VirtualKeyCode below); a handler that sets it to 0 swallows the key.
using TKeyEvent = std::function<void(QObject *Sender, quint16 &Key, Qt::KeyboardModifiers Shift)>;

// Virtual-key code of a Qt key: letters as upper-case 'A'..'Z', digits '0'..'9', Enter 13,
// Escape 27, Shift 16, Control 17, Alt (also AltGr) 18, Tab 9, arrows 37..40 and so on; 0xE7 for a
// key outside the table (a letter such as ą, a dead key); 0 only for a key Qt cannot name.
quint16 VirtualKeyCode(int qtKey);

// Controls holding sizes of their own (a row height) follow the form's ScaleBy through this.
class IScalable {
public:
    virtual void ChangeScale(int M, int D) = 0;

protected:
    ~IScalable() = default;
};

// Rounded a * b / c, halves away from zero.
int MulDiv(int a, int b, int c);

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    TNotifyEvent OnCreate;            // once, from DoCreate (TApplication::CreateForm calls it)
    TNotifyEvent OnShow;              // each time the form is about to become visible
    TCloseQueryEvent OnCloseQuery;    // may refuse a close
    TCloseEvent OnClose;              // after a close was allowed; Action starts as caHide
    TKeyEvent OnKeyDown;              // keys of the form; of its controls too with KeyPreview

    // Fires OnCreate once; call it after constructing a form yourself.
    void DoCreate();

    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool value);

    // True once the form has been shown (it stays true after hiding).
    bool WasShown() const { return FWasShown; }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption) { setWindowTitle(caption); }

    // Outer bounds (frame included, as far as the window system tells us).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    QRect BoundsRect() const;
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }
    void SetClientSize(int width, int height) { resize(width, height); }

    // Outer bounds the window has (or will have again) in the normal state, also while it is
    // minimised or maximised.
    QRect NormalBounds() const;

    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle style);

    // Rescales the form by M/D: its client size, its font and the fonts set on its controls, the
    // geometry of controls not placed by a layout, and IScalable controls.
    void ScaleBy(int M, int D);

    // Shows the form modally and returns its modal result. Setting a non-zero modal result while
    // it runs closes the form. Closing without a result gives mrCancel.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result);
    bool InModalLoop() const { return FModalLoop != nullptr; }

    // Tests replace the modal loop: the hook gets the shown form and returns the modal result.
    using TModalHook = std::function<int(TForm &form)>;
    static TModalHook SetModalHook(TModalHook hook);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Runs OnKeyDown; true when the handler swallowed the key.
    bool DispatchKey(QKeyEvent *event);
    QMargins FrameMargins() const;

    bool FCreated = false;
    bool FKeyPreview = false;
    bool FWasShown = false;
    TFormBorderStyle FBorderStyle = bsSizeable;
    int FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
};

} // namespace platform
