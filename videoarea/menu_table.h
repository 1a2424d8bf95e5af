#pragma once
// Popup menus written as data: a table of items (command id, text, the items of a popup) turns
// into a QMenu, and the menu is then adjusted the way the window's state asks, by command id or
// by position. Positions count every entry of a menu as it is at that moment, separators and
// popups included, so a removal moves the entries after it up by one.
//
// The command id of an item is kept in its action's data(); separators and popups carry 0.

#include <QString>

#include <functional>
#include <initializer_list>

class QAction;
class QMenu;
class QObject;

struct CMenuItemDef {
    int id = 0;                  // command id; 0 for a separator or a popup
    const char* text = nullptr;  // UTF-8, "&" before the access key; null for a separator
    std::initializer_list<CMenuItemDef> children = {}; // the items of a popup
};

// Appends the table's items to `menu`; popups become child menus of it.
void FillMenu(QMenu& menu, std::initializer_list<CMenuItemDef> items);

// The command id of an action (0 for separators, popups and foreign actions).
int MenuCommandId(const QAction* action);

// The action of a command anywhere in the menu or its popups; null when the menu has none.
QAction* FindMenuCommand(const QMenu& menu, int id);
// The entry at a position of the menu itself (not of its popups); null past the end.
QAction* MenuEntryAt(const QMenu& menu, int position);
// The popup at a position, or null when that entry is not a popup.
QMenu* MenuPopupAt(const QMenu& menu, int position);

// Each of these does nothing when the menu has no such command or position.
void GreyMenuCommand(QMenu& menu, int id);
void GreyMenuEntry(QMenu& menu, int position);
// Marks the command with a check (an unmarked command shows no check box at all).
void CheckMenuCommand(QMenu& menu, int id);
void SetMenuCommandText(QMenu& menu, int id, const QString& text);
void SetMenuEntryText(QMenu& menu, int position, const QString& text);
// Takes the command out of whichever menu or popup holds it.
void RemoveMenuCommand(QMenu& menu, int id);
void RemoveMenuEntry(QMenu& menu, int position);

// Every command of the menu and its popups calls run(id) when chosen. The call is queued, so it
// runs after the menu has closed, and only while `context` lives.
void RouteMenuCommands(QMenu& menu, QObject* context, const std::function<void(int)>& run);
