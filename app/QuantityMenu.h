#pragma once

#include <QStringList>
#include <functional>

class QMenu;
class QObject;

// The "Режим" menu: one checkable item per catalogue quantity, each carrying the quantity's name
// apart from its text (some desktops add accelerator marks to the text).
class TQuantityMenu {
public:
    // Adds the items, each calling `toggled` (which `receiver` guards) after Qt toggled it, and
    // before the menu reports the item: whoever hears the menu finds the panels rebuilt.
    static void Fill(QMenu& menu, QObject* receiver, const std::function<void()>& toggled);
    // Checks the items named in `names`; the items checked so far stay checked on a failure.
    static void Check(QMenu& menu, const QStringList& names);
    // The names of the checked items, in the menu's order.
    static QStringList Checked(const QMenu& menu);
};
