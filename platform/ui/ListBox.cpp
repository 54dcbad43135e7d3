/*
 * Shows text rows of equal height and lets a handler paint them, with the vertical scroll bar
 * counting in rows so that its value is the index of the top row. Changes to rows, height or size
 * go through UpdateScrollRange and Invalidate, and BeginUpdate holds both back for row changes
 * until the matching EndUpdate. Mouse and keyboard selection both end in SetItemIndex, which
 * scrolls the row into view and reports a change through OnSelect.
 */
#include "platform/ui/ListBox.h"

#include "platform/ui/Application.h"
#include "platform/ui/PopupMenu.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace platform {

TListBox::TListBox(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    // paintEvent covers the whole viewport itself, rows first and then the space below them.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
}

void TListBox::SetItemHeight(int height)
{
    // At least 1, because VisibleRows and ItemAtPos divide by the row height.
    FItemHeight = std::max(1, height);
    UpdateScrollRange();
    Invalidate();
}

void TListBox::ChangeScale(int M, int D) { SetItemHeight(MulDiv(FItemHeight, M, D)); }

void TListBox::AddItem(const QString &text)
{
    FItems.append(text);
    if (FUpdateCount == 0) {
        UpdateScrollRange();
        Invalidate();
    }
}

void TListBox::Clear()
{
    FItems.clear();
    // The selection is dropped without calling OnSelect.
    FItemIndex = -1;
    if (FUpdateCount == 0) {
        UpdateScrollRange();
        Invalidate();
    }
}

void TListBox::BeginUpdate() { ++FUpdateCount; }

void TListBox::EndUpdate()
{
    // Calls nest, and only the outermost EndUpdate refreshes; one without a BeginUpdate is
    // ignored.
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        UpdateScrollRange();
        Invalidate();
    }
}

void TListBox::SetItemIndex(int index)
{
    const int was = FItemIndex;
    FItemIndex = index >= 0 && index < Count() ? index : -1;
    if (FItemIndex >= 0)
        MakeVisible(FItemIndex);
    Invalidate();
    // Called last, when selection and scroll position are settled, so the handler may read them or
    // select another row. Selecting the same row again repaints but does not report.
    if (FItemIndex != was && OnSelect)
        OnSelect();
}

int TListBox::TopIndex() const { return verticalScrollBar()->value(); }

void TListBox::SetTopIndex(int index)
{
    // The scroll bar clamps to its range, so the range is brought up to date first. With 100 rows
    // and 10 visible, asking for 95 gives 90.
    UpdateScrollRange();
    verticalScrollBar()->setValue(index);
}

// From our own size: the viewport of a hidden list is laid out only when it is shown.
int TListBox::VisibleRows() const { return std::max(1, maximumViewportSize().height() / FItemHeight); }

TRect TListBox::ItemRect(int index) const
{
    // Rows above the top one get negative coordinates; with row 5 on top and height 16, row 7
    // starts at 32.
    const int top = (index - TopIndex()) * FItemHeight;
    return {0, top, viewport()->width(), top + FItemHeight};
}

int TListBox::ItemAtPos(const QPoint &pos) const
{
    // Integer division rounds toward zero, so without this test a point just above the viewport
    // would hit the top row.
    if (pos.y() < 0)
        return -1;
    const int index = TopIndex() + pos.y() / FItemHeight;
    return index < Count() ? index : -1;
}

QColor TListBox::Color() const { return palette().color(QPalette::Base); }
QColor TListBox::FontColor() const { return palette().color(QPalette::Text); }

// A worker marks the list for painting before every probe: once marked, asking again only costs.
void TListBox::Invalidate()
{
    // A hidden viewport ignores update(), so a pending mark proves nothing there and the request
    // is made again.
    if (FPaintPending && viewport()->isVisible())
        return;
    FPaintPending = true;
    viewport()->update();
}

void TListBox::UpdateScrollRange()
{
    if (FUpdateCount > 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int rows = VisibleRows();
    bar->setPageStep(rows);
    bar->setRange(0, std::max(0, Count() - rows));
}

// Scrolls no further than needed: with rows 0 to 5 in view, showing row 8 puts row 3 on top and
// row 8 last.
void TListBox::MakeVisible(int index)
{
    const int top = TopIndex();
    if (index < top)
        SetTopIndex(index);
    else if (index >= top + VisibleRows())
        SetTopIndex(index - VisibleRows() + 1);
}

void TListBox::paintEvent(QPaintEvent *)
{
    // Cleared before painting, so an Invalidate from a draw handler is not taken for the paint now
    // under way.
    FPaintPending = false;
    QPainter painter(viewport());
    TCanvas canvas(painter, &FTextLayouts);
    const int width = viewport()->width();
    const int height = viewport()->height();
    const bool focused = hasFocus();
    int y = 0;
    for (int i = TopIndex(); i < Count() && y < height; ++i, y += FItemHeight) {
        // Set afresh for each row, so fonts and colours a handler changed do not carry over to the
        // next; save() and restore() do the same for the painter.
        canvas.SetFont(font());
        canvas.SetFontColor(FontColor());
        canvas.SetBrushColor(Color());
        canvas.SetBrushStyle(bsSolid);
        const TRect rect{0, y, width, y + FItemHeight};
        TOwnerDrawState state = 0;
        if (i == FItemIndex)
            state |= odSelected | (focused ? TOwnerDrawState(odFocused) : 0u);
        painter.save();
        if (OnDrawItem) {
            // The canvas is local to this call, so the pointer is good only while the handler
            // runs. The handler has to fill the rectangle itself, as the row is not cleared for
            // it.
            FCanvas = &canvas;
            Barrier([&] { OnDrawItem(this, i, rect, state); });
            FCanvas = nullptr;
        } else {
            canvas.FillRect(rect);
            canvas.TextOut(rect.Left + 2, rect.Top, FItems[i]);
        }
        painter.restore();
    }
    if (y < height)
        painter.fillRect(QRect(0, y, width, height - y), Color());
}

void TListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = ItemAtPos(event->position().toPoint());
        // A click below the last row leaves the selection as it was.
        if (index >= 0)
            SetItemIndex(index);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    // With nothing selected this is -1, and Up and Down both lead to row 0. Paging moves one row
    // less than fits, so one row stays in view: with 6 rows, PageDown goes from 0 to 5.
    int index = FItemIndex;
    switch (event->key()) {
    case Qt::Key_Up: index = std::max(0, index - 1); break;
    case Qt::Key_Down: index = std::min(Count() - 1, index + 1); break;
    case Qt::Key_PageUp: index = std::max(0, index - VisibleRows() + 1); break;
    case Qt::Key_PageDown: index = std::min(Count() - 1, std::max(0, index) + VisibleRows() - 1); break;
    case Qt::Key_Home: index = 0; break;
    case Qt::Key_End: index = Count() - 1; break;
    case Qt::Key_F10:
        // Shift+F10 opens the menu as the Menu key does, at the selected row.
        if (event->modifiers() == Qt::ShiftModifier) {
            const QPoint at(2, FItemIndex >= 0 ? ItemRect(FItemIndex).Bottom : 2);
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at), event->modifiers());
            contextMenuEvent(&menu);
            event->accept();
            return;
        }
        QAbstractScrollArea::keyPressEvent(event);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // In an empty list the keys are still accepted but select nothing.
    if (Count() > 0)
        SetItemIndex(index);
    event->accept();
}

void TListBox::contextMenuEvent(QContextMenuEvent *event)
{
    if (FPopupMenu) {
        FPopupMenu->Popup(event->globalPos());
        event->accept();
        return;
    }
    QAbstractScrollArea::contextMenuEvent(event);
}

// The deltas are in scroll bar units, here rows rather than pixels, so the viewport is repainted
// instead of shifted.
void TListBox::scrollContentsBy(int, int) { Invalidate(); }

bool TListBox::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !OnToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const int index = ItemAtPos(help->pos());
    QString text;
    if (index >= 0)
        Barrier([&] { text = OnToolTip(index); });
    // Also the case below the last row, or when the handler failed before giving a text; any tip
    // still showing is taken down.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // A tooltip that looks like markup would be read as markup: a name such as "<b>lab</b>"
        // keeps its brackets.
        const QString shown = Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
        QToolTip::showText(help->globalPos(), shown, viewport(), ItemRect(index).ToQRect());
    }
    return true;
}

} // namespace platform
