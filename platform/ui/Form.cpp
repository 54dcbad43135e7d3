/*
 * Turns Qt's window events into the form's assignable handlers, and adds placement, scaling, key
 * codes and modal running on top of QWidget. Key presses reach DispatchKey from keyPressEvent or,
 * with key preview on, from a filter on the application object. ShowModal, SetModalResult and
 * closeEvent share FModalResult and FModalLoop: a result set while the loop pointer is in place
 * calls close(), closeEvent asks the handlers, and an allowed close quits the loop. The border
 * style decides whether the size is pinned, so code that changes the size has to respect it.
 */
#include "platform/ui/Form.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLayout>
#include <QShowEvent>
#include <algorithm>

namespace platform {
namespace {

// Shared by all forms; while it is empty, ShowModal runs a real event loop.
TForm::TModalHook g_modalHook;

// Depth-first search: a layout item carries either a widget or a nested layout, so a widget in a
// row inside a column is found through the recursion.
bool LayoutHolds(const QLayout *layout, const QWidget *w)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w)
            return true;
        if (const QLayout *inner = item->layout(); inner && LayoutHolds(inner, w))
            return true;
    }
    return false;
}

// A fixed border only keeps the user from resizing the window; the program still sets its size.
void ResizeForm(TForm *form, int width, int height)
{
    // These styles have equal minimum and maximum sizes, which would clamp a plain resize() back
    // to the old size; setFixedSize moves both limits along.
    const TFormBorderStyle style = form->BorderStyle();
    if (style == bsSingle || style == bsDialog || style == bsToolWindow)
        form->setFixedSize(width, height);
    else
        form->resize(width, height);
}

// Asking the direct parent is enough, because a layout manages children of the widget it is
// installed on; layouts nested in it are covered by LayoutHolds.
bool PlacedByLayout(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    return parent && parent->layout() && LayoutHolds(parent->layout(), w);
}

// Scroll areas place their viewport and scroll bars themselves.
bool InsideScrollArea(const QWidget *w, const QWidget *form)
{
    // Checks every ancestor below the form, so contents nested deep in a scroll area count as well
    // as its viewport.
    for (const QWidget *p = w->parentWidget(); p && p != form; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(p))
            return true;
    return false;
}

void ScaleFont(QWidget *w, int M, int D)
{
    // A QFont has its size either in pixels or in points, and the unused one reads as -1. Pixel
    // sizes are whole and kept at 1 or more, since QFont rejects 0; point sizes may stay
    // fractional.
    QFont f = w->font();
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, MulDiv(f.pixelSize(), M, D)));
    else if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * M / D);
    w->setFont(f);
}

} // namespace

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, so two large ints do not overflow before the division.
    long long n = static_cast<long long>(a) * b;
    long long d = c;
    // Moves the sign of the divisor to the product, so the rounding below deals with a positive d
    // only.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // Adding half the divisor before dividing rounds to nearest: 15 * 5 / 4 gives (150 + 4) / 8 =
    // 19 for 18.75. Negative products are rounded as positive ones and negated, so -2.5 becomes
    // -3, as 2.5 becomes 3.
    const long long r = n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
    return static_cast<int>(r);
}

quint16 VirtualKeyCode(int key)
{
    // Qt numbers these keys by their upper-case ASCII codes, which are the virtual-key codes too.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return static_cast<quint16>(key);
    // Both numberings run without gaps from F1 to F24, so the offset carries over: F5 is 0x70 + 4
    // = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<quint16>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 8;
    // Qt reports Shift+Tab as Backtab; handlers get Tab and tell the two apart by the Shift
    // modifier.
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // Punctuation keys of a US layout, shifted or not, as the keys that carry them.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period: case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash: case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
    // With Shift held, Qt names the character instead of the digit key; on a US layout '!' sits on
    // the 1 key, so a handler sees '1' plus the Shift modifier.
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    // The right Alt of layouts that use it to choose a third character is an Alt key too.
    case Qt::Key_AltGr: return 18;
    case Qt::Key_Super_L: return 91;
    case Qt::Key_Super_R: return 92;
    case Qt::Key_unknown: return 0;
    // Every other key, letters outside the table (such as a Polish ą) and dead keys among them,
    // still reaches the form: as the code of a key that stands for a character of its own.
    default: return key > 0 ? 0xE7 : 0;
    }
}

// Qt::Window keeps the form a top-level window even when it has a parent; the parent then only
// owns it.
TForm::TForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    Screen().AddForm(this);
}

TForm::~TForm()
{
    // qApp is null once the application object is gone, and a form may outlive it.
    if (FKeyPreview && qApp)
        qApp->removeEventFilter(this);
    Screen().RemoveForm(this);
}

void TForm::DoCreate()
{
    if (FCreated)
        return;
    // Set before the handler runs, so a DoCreate called from within OnCreate does not fire it
    // again.
    FCreated = true;
    if (OnCreate)
        Barrier([&] { OnCreate(this); });
}

void TForm::SetKeyPreview(bool value)
{
    if (value == FKeyPreview)
        return;
    // The filter sits on the application because key events go to the focused control, not to the
    // form. The early return above keeps installs and removals paired.
    FKeyPreview = value;
    if (value)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

QMargins TForm::FrameMargins() const
{
    // Both rectangles are in screen coordinates, so the differences are the border widths; a
    // window without a frame gives zeros.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// Left and Top place the frame (as QWidget::move does); Width and Height are the client size,
// so that what is read back can be written again without growing by the frame.
int TForm::Left() const { return x(); }
int TForm::Top() const { return y(); }
int TForm::Width() const { return width(); }
int TForm::Height() const { return height(); }
void TForm::SetLeft(int value) { move(value, y()); }
void TForm::SetTop(int value) { move(x(), value); }
// Negative sizes become 0, and ResizeForm keeps a fixed border fixed at the new size.
void TForm::SetWidth(int value) { ResizeForm(this, std::max(0, value), height()); }
void TForm::SetHeight(int value) { ResizeForm(this, width(), std::max(0, value)); }
QRect TForm::BoundsRect() const { return {x(), y(), width(), height()}; }

QRect TForm::NormalBounds() const
{
    // Qt gives the normal geometry without the frame, while Left and Top mean the frame's corner.
    // With margins of 8 and 31, a client area at (108, 131) is reported at (100, 100); the size
    // stays the client size, as in BoundsRect.
    QRect normal = normalGeometry();
    if (normal.isEmpty())
        return BoundsRect();
    const QMargins m = FrameMargins();
    return {normal.left() - m.left(), normal.top() - m.top(), normal.width(), normal.height()};
}

TWindowState TForm::WindowState() const
{
    // Minimised is tested first because a window can carry the minimised and maximised flags
    // together. Full screen has no value of its own and reads as maximised.
    const Qt::WindowStates s = windowState();
    if (s & Qt::WindowMinimized)
        return wsMinimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState state)
{
    // Clears just the three size states, so other flags such as Qt::WindowActive survive.
    Qt::WindowStates s = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (state == wsMinimized)
        s |= Qt::WindowMinimized;
    else if (state == wsMaximized)
        s |= Qt::WindowMaximized;
    setWindowState(s);
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    FBorderStyle = style;
    Qt::WindowFlags flags = Qt::Window;
    switch (style) {
    case bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case bsSingle:
    case bsSizeable:
        break;
    case bsDialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        // A title with the close button only; a utility window type would drop the taskbar entry.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    }
    // Changing the window flags hides a visible window, so visibility is read beforehand and
    // restored at the end. That show() goes through showEvent like any other.
    const bool visible = isVisible();
    setWindowFlags(flags);
    const bool fixed = style == bsSingle || style == bsDialog || style == bsToolWindow;
    // Equal minimum and maximum sizes pin the window at its present size; the other styles must
    // lift both limits again, or a form that was fixed once would stay so.
    if (fixed) {
        setMinimumSize(size());
        setMaximumSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (visible)
        show();
}

void TForm::ScaleBy(int M, int D)
{
    if (M <= 0 || D <= 0 || M == D)
        return;
    // Taken from the size limits before anything changes, so that a pinned form is pinned again at
    // its new size.
    const bool fixed = minimumSize() == maximumSize() && minimumSize() != QSize(0, 0);
    for (QWidget *w : findChildren<QWidget *>()) {
        // findChildren also returns the contents of dialogs and other windows owned by this form;
        // those keep their scale.
        if (w->window() != this)
            continue;
        // Controls without a font of their own inherit the form's, which is scaled after the loop.
        // Scaling that one first would let a control that sets only bold inherit the new size and
        // then be scaled again.
        if (w->testAttribute(Qt::WA_SetFont))
            ScaleFont(w, M, D);
        // Geometry set here would be overwritten by the layout or scroll area in charge of the
        // control.
        if (!PlacedByLayout(w) && !InsideScrollArea(w, this)) {
            const QRect g = w->geometry();
            w->setGeometry(MulDiv(g.x(), M, D), MulDiv(g.y(), M, D), MulDiv(g.width(), M, D),
                           MulDiv(g.height(), M, D));
        }
        if (auto *s = dynamic_cast<IScalable *>(w))
            s->ChangeScale(M, D);
    }
    ScaleFont(this, M, D);
    const QSize size(MulDiv(width(), M, D), MulDiv(height(), M, D));
    if (fixed)
        setFixedSize(size);
    else
        resize(size);
}

TForm::TModalHook TForm::SetModalHook(TModalHook hook)
{
    // After the swap the parameter holds the previous hook, so a caller can put it back later.
    std::swap(hook, g_modalHook);
    return hook;
}

void TForm::SetModalResult(int result)
{
    // Stored before close(), because closeEvent reads it to choose between this result and
    // mrCancel. Outside a modal loop the value is only remembered.
    FModalResult = result;
    if (result != mrNone && FModalLoop)
        close();
}

int TForm::ShowModal()
{
    FModalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    if (g_modalHook) {
        show();
        // FModalLoop stays null here, so SetModalResult does not close the form, and the value
        // returned by the hook replaces any result set meanwhile.
        const int result = g_modalHook(*this);
        FModalResult = result;
        hide();
        setWindowModality(Qt::NonModal);
        return result;
    }
    QEventLoop loop;
    // Set before show(), so that OnShow can already end the dialog through SetModalResult.
    FModalLoop = &loop;
    show();
    // A quit() made before exec() is lost, so a form closed from OnShow would wait forever if the
    // loop were started regardless.
    if (isVisible() && FModalResult == mrNone)
        loop.exec();
    else if (FModalResult != mrNone)
        close();
    FModalLoop = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (restoring a minimised window).
    if (event->spontaneous())
        return;
    if (OnShow)
        Barrier([&] { OnShow(this); });
    // Set after the handler, so WasShown() is still false during the first OnShow.
    FWasShown = true;
}

void TForm::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    // A false from Barrier counts as a refusal: the form stays open when its query handler did not
    // complete. The same goes for OnClose below.
    if (OnCloseQuery && !Barrier([&] { OnCloseQuery(this, canClose); }))
        canClose = false;
    TCloseAction action = caHide;
    if (canClose && OnClose && !Barrier([&] { OnClose(this, action); }))
        action = caNone;
    if (!canClose || action == caNone) {
        event->ignore();
        // Drops the result of the refused attempt, so a later close from the title bar gives
        // mrCancel and not that old value.
        if (FModalLoop)
            FModalResult = mrNone;
        return;
    }
    // Comes before the switch, so caFree does not delete a form that ShowModal is still using, and
    // caMinimize does not leave it waiting.
    if (FModalLoop) {
        if (FModalResult == mrNone)
            FModalResult = mrCancel;
        event->accept();
        FModalLoop->quit();
        return;
    }
    if (Application().MainForm() == this) {
        event->accept();
        Application().Terminate();
        return;
    }
    switch (action) {
    case caMinimize:
        event->ignore();
        showMinimized();
        break;
    case caFree:
        event->accept();
        // Deferred, since the form is still handling its own close event here.
        deleteLater();
        break;
    default:
        event->accept();
        break;
    }
}

// The handler gets the code by reference, and a code of 0 afterwards means swallowed. Escape
// arrives as 27; if the handler leaves it at 27, the key goes on to Qt's own handling.
bool TForm::DispatchKey(QKeyEvent *event)
{
    quint16 key = VirtualKeyCode(event->key());
    if (key == 0 || !OnKeyDown)
        return false;
    Barrier([&] { OnKeyDown(this, key, event->modifiers()); });
    return key == 0;
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Keys of a focused control that it did not take arrive here too; the form sees those only
    // through key preview (eventFilter), as it would on its own.
    QWidget *focus = QApplication::focusWidget();
    if ((!focus || focus == this) && DispatchKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    // The form itself is left out because its keyPressEvent already calls DispatchKey, and
    // OnKeyDown would run twice. Returning true keeps the key from the focused control.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && watched != this) {
        auto *w = static_cast<QWidget *>(watched);
        // The first receiver of a key is the focus widget; later calls are its propagation.
        if (w->window() == this && w == QApplication::focusWidget() && isEnabled())
            return DispatchKey(static_cast<QKeyEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace platform
