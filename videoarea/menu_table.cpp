#include "videoarea/menu_table.h"

#include <QAction>
#include <QMenu>

void FillMenu(QMenu& menu, std::initializer_list<CMenuItemDef> items)
{
    for (const CMenuItemDef& item : items) {
        if (item.text == nullptr) {
            menu.addSeparator()->setData(0);
        } else if (item.children.size() != 0) {
            QMenu* popup = menu.addMenu(QString::fromUtf8(item.text));
            popup->menuAction()->setData(0);
            FillMenu(*popup, item.children);
        } else {
            menu.addAction(QString::fromUtf8(item.text))->setData(item.id);
        }
    }
}

int MenuCommandId(const QAction* action)
{
    return action != nullptr && action->menu() == nullptr && !action->isSeparator() ? action->data().toInt() : 0;
}

namespace {

// The action of the command and the menu that holds it directly.
QAction* FindIn(const QMenu& menu, int id, QMenu** holder)
{
    for (QAction* action : menu.actions()) {
        if (QMenu* popup = action->menu()) {
            if (QAction* found = FindIn(*popup, id, holder))
                return found;
        } else if (id != 0 && MenuCommandId(action) == id) {
            if (holder != nullptr)
                *holder = const_cast<QMenu*>(&menu);
            return action;
        }
    }
    return nullptr;
}

} // namespace

QAction* FindMenuCommand(const QMenu& menu, int id)
{
    return FindIn(menu, id, nullptr);
}

QAction* MenuEntryAt(const QMenu& menu, int position)
{
    const QList<QAction*> entries = menu.actions();
    return position >= 0 && position < entries.size() ? entries[position] : nullptr;
}

QMenu* MenuPopupAt(const QMenu& menu, int position)
{
    QAction* entry = MenuEntryAt(menu, position);
    return entry != nullptr ? entry->menu() : nullptr;
}

void GreyMenuCommand(QMenu& menu, int id)
{
    if (QAction* action = FindMenuCommand(menu, id))
        action->setEnabled(false);
}

void GreyMenuEntry(QMenu& menu, int position)
{
    if (QAction* entry = MenuEntryAt(menu, position))
        entry->setEnabled(false);
}

void CheckMenuCommand(QMenu& menu, int id)
{
    if (QAction* action = FindMenuCommand(menu, id)) {
        action->setCheckable(true);
        action->setChecked(true);
    }
}

void SetMenuCommandText(QMenu& menu, int id, const QString& text)
{
    if (QAction* action = FindMenuCommand(menu, id))
        action->setText(text);
}

void SetMenuEntryText(QMenu& menu, int position, const QString& text)
{
    if (QAction* entry = MenuEntryAt(menu, position))
        entry->setText(text);
}

void RemoveMenuCommand(QMenu& menu, int id)
{
    QMenu* holder = nullptr;
    if (QAction* action = FindIn(menu, id, &holder))
        holder->removeAction(action);
}

void RemoveMenuEntry(QMenu& menu, int position)
{
    if (QAction* entry = MenuEntryAt(menu, position))
        menu.removeAction(entry);
}

void RouteMenuCommands(QMenu& menu, QObject* context, const std::function<void(int)>& run)
{
    for (QAction* action : menu.actions()) {
        if (QMenu* popup = action->menu()) {
            RouteMenuCommands(*popup, context, run);
        } else if (const int id = MenuCommandId(action); id != 0) {
            QObject::connect(action, &QAction::triggered, context, [run, id] { run(id); }, Qt::QueuedConnection);
        }
    }
}
