#pragma once
// TListBox: an owner-drawn list of text rows of one fixed height. OnDrawItem paints every row;
// the row's text is whatever the owner stores there. Invalidate only marks the list for painting.
#include "platform/ui/Canvas.h"
#include "platform/ui/Form.h"
#include "platform/ui/ListItems.h"
#include "platform/ui/TextLayouts.h"

#include <QAbstractScrollArea>
#include <QStringList>
#include <functional>

namespace platform {

class TPopupMenu;

enum TOwnerDrawStateFlag : unsigned { odSelected = 1, odFocused = 2 };
using TOwnerDrawState = unsigned;
using TDrawItemEvent =
    std::function<void(QObject *Control, int Index, const TRect &Rect, TOwnerDrawState State)>;

class TListBox : public QAbstractScrollArea, public IScalable {
    Q_OBJECT
public:
    explicit TListBox(QWidget *parent = nullptr);

    TDrawItemEvent OnDrawItem;
    // The tooltip of a row, asked when the mouse rests on it; an empty text shows none. The tip
    // goes when the mouse leaves the row, so it follows the mouse row by row. The text is plain:
    // what looks like markup shows as it is written.
    std::function<QString(int Index)> OnToolTip;
    // After the selected row changed, by the user or by SetItemIndex.
    std::function<void()> OnSelect;

    void SetItemHeight(int height);

    int Count() const { return static_cast<int>(FItems.size()); }
    QString Item(int index) const { return FItems.value(index); }
    void AddItem(const QString &text);
    // Removes every row; nothing is selected and the first row is on top.
    void Clear();

    // Row changes between these do not touch the scroll range or the screen.
    void BeginUpdate();
    void EndUpdate();

    // Selected row, -1 for none; a value outside the rows selects nothing.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    // Row shown at the top; clamped so that the list ends at the bottom edge at most.
    int TopIndex() const;
    void SetTopIndex(int index);
    // How many whole rows fit.
    int VisibleRows() const;

    TRect ItemRect(int index) const;
    int ItemAtPos(const QPoint &pos) const;   // -1 below the last row

    // The canvas of the row being painted; null outside OnDrawItem.
    TCanvas *Canvas() const { return FCanvas; }
    QColor Color() const;       // background of the rows
    QColor FontColor() const;   // text colour of the rows

    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *menu) { FPopupMenu = menu; }

    void Invalidate();
    void ChangeScale(int M, int D) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void UpdateScrollRange();
    void MakeVisible(int index);

    TListItems FItems;
    int FItemHeight = 16;
    int FItemIndex = -1;
    int FUpdateCount = 0;
    bool FPaintPending = false; // the whole viewport is marked for painting
    TCanvas *FCanvas = nullptr;
    // Rows show the same texts paint after paint.
    TTextLayouts FTextLayouts;
    TPopupMenu *FPopupMenu = nullptr;
};

} // namespace platform
