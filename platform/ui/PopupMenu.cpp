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
bool TMenuItem::Visible() const { return FAction->isVisible(); }
void TMenuItem::SetVisible(bool value) { FAction->setVisible(value); }

void TMenuItem::Click()
{
    if (FAction->isEnabled())
        FAction->trigger();
}

TPopupMenu::TPopupMenu(QWidget *owner) : QObject(owner), FMenu(new QMenu(owner)) {}

// The owner may have deleted the menu already among its children.
TPopupMenu::~TPopupMenu() { delete FMenu.data(); }

TMenuItem *TPopupMenu::Add(const QString &name, const QString &caption)
{
    QAction *action = caption == QLatin1String("-") ? FMenu->addSeparator() : FMenu->addAction(caption);
    auto *item = new TMenuItem(this, action);
    item->setObjectName(name);
    FItems.push_back(item);
    return item;
}

void TPopupMenu::Popup(const QPoint &globalPos) { FMenu->popup(globalPos); }

} // namespace platform
