/*
 * Wraps Qt menus so that every entry is a QAction, which the menu owns, paired with an item object
 * that belongs to the popup menu or to the parent item. Captions, states and clicks pass through
 * to the action, and its triggered signal leads back to OnClick. Submenus are built the same way,
 * on the first sub-item.
 */
#include "platform/ui/PopupMenu.h"

#include "platform/ui/Application.h"

#include <QAction>
#include <QMenu>

namespace platform {

TMenuItem::TMenuItem(QObject *owner, QAction *action) : QObject(owner), FAction(action)
{
    connect(action, &QAction::triggered, this, [this] {
        if (OnClick)
            Barrier([&] { OnClick(this); });
    });
}

QString TMenuItem::Caption() const { return FAction->isSeparator() ? QStringLiteral("-") : FAction->text(); }
bool TMenuItem::IsLine() const { return FAction->isSeparator(); }
bool TMenuItem::Enabled() const { return FAction->isEnabled(); }
void TMenuItem::SetEnabled(bool value) { FAction->setEnabled(value); }

bool TMenuItem::Checked() const { return FAction->isChecked(); }

void TMenuItem::SetChecked(bool value)
{
    // Only a checkable action shows a mark, so this comes first. It stays checkable when value is
    // false, so choosing the item later toggles it on.
    FAction->setCheckable(true);
    FAction->setChecked(value);
}

TMenuItem *TMenuItem::Add(const QString &name, const QString &caption)
{
    if (!FSubmenu) {
        // A child of the menu this item lies in, so that it goes with that menu.
        FSubmenu = new QMenu(qobject_cast<QWidget *>(FAction->parent()));
        FAction->setMenu(FSubmenu.data());
    }
    TMenuItem *item = AddMenuItem(this, FSubmenu, name, caption);
    FItems.push_back(item);
    return item;
}

void TMenuItem::Click()
{
    // Goes through the action rather than calling OnClick, so a checkable item toggles as it does
    // when chosen by the user.
    if (FAction->isEnabled())
        FAction->trigger();
}

TPopupMenu::TPopupMenu(QWidget *owner) : QObject(owner), FMenu(new QMenu(owner)) {}

// The owner may have deleted the menu already among its children.
TPopupMenu::~TPopupMenu() { delete FMenu.data(); }

TMenuItem *AddMenuItem(QObject *owner, QMenu *menu, const QString &name, const QString &caption)
{
    QAction *action = caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
    auto *item = new TMenuItem(owner, action);
    item->setObjectName(name);
    return item;
}

TMenuItem *TPopupMenu::Add(const QString &name, const QString &caption)
{
    TMenuItem *item = AddMenuItem(this, FMenu, name, caption);
    FItems.push_back(item);
    return item;
}

void TPopupMenu::Popup(const QPoint &globalPos) { FMenu->popup(globalPos); }

} // namespace platform
