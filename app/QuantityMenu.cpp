#include "app/QuantityMenu.h"

#include "instrument/ModeList.h"

#include <QAction>
#include <QMenu>
#include <algorithm>

void TQuantityMenu::Fill(QMenu& menu, QObject* receiver, const std::function<void()>& toggled) {
    for (const TMode& mode : TModeList::Catalogue().modes) {
        auto* item = new QAction(mode.Name, &menu);
        item->setData(mode.Name);
        item->setCheckable(true);
        // Connected before the menu's own connection, which addAction makes.
        QObject::connect(item, &QAction::triggered, receiver, toggled);
        menu.addAction(item);
    }
}

void TQuantityMenu::Check(QMenu& menu, const QStringList& names) {
    try {
        const QList<QAction*> items = menu.actions();
        for (const QString& name : names) {
            const auto found = std::find_if(items.begin(), items.end(), [&name](QAction* item) {
                return item->data().toString() == name;
            });
            if (found != items.end()) {
                (*found)->setChecked(true);
            }
        }
    } catch (...) {
        // Dropped on purpose: the items checked so far stay checked.
    }
}

QStringList TQuantityMenu::Checked(const QMenu& menu) {
    QStringList checked;
    for (QAction* item : menu.actions()) {
        if (item->isChecked()) {
            checked.append(item->data().toString());
        }
    }
    return checked;
}
