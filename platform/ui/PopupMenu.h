#pragma once
// TPopupMenu and TMenuItem: a context menu whose items carry an OnClick handler.
// An item with the caption "-" is a separator. An item may hold sub-items, shown as its submenu.
#include "platform/core/Events.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <vector>

class QAction;
class QWidget;

namespace platform {

class TMenuItem : public QObject {
    Q_OBJECT
public:
    TMenuItem(QObject *owner, QAction *action);

    QString Name() const { return objectName(); }
    QString Caption() const;
    bool IsLine() const;
    bool Enabled() const;
    void SetEnabled(bool value);
    // A check mark beside the caption. An item once given one toggles it when chosen, before
    // OnClick runs.
    bool Checked() const;
    void SetChecked(bool value);
    QAction *Action() const { return FAction; }

    // Appends a sub-item ("-" makes a separator); the item then opens a submenu.
    TMenuItem *Add(const QString &name, const QString &caption);
    const std::vector<TMenuItem *> &Items() const { return FItems; }

    // What choosing the item does: OnClick behind the exception barrier.
    void Click();

    TNotifyEvent OnClick;

private:
    QAction *FAction;
    QPointer<QMenu> FSubmenu;
    std::vector<TMenuItem *> FItems;
};

// Appends an item to `menu` on behalf of `owner`; "-" makes a separator.
TMenuItem *AddMenuItem(QObject *owner, QMenu *menu, const QString &name, const QString &caption);

class TPopupMenu : public QObject {
    Q_OBJECT
public:
    // The menu's window belongs to `owner` (the form).
    explicit TPopupMenu(QWidget *owner);
    ~TPopupMenu() override;

    // Appends an item; "-" makes a separator.
    TMenuItem *Add(const QString &name, const QString &caption);
    const std::vector<TMenuItem *> &Items() const { return FItems; }

    // Opens the menu at a global position without waiting for a choice.
    void Popup(const QPoint &globalPos);
    QMenu *Menu() const { return FMenu; }

private:
    QPointer<QMenu> FMenu;
    std::vector<TMenuItem *> FItems;
};

} // namespace platform
