/*
 * Builds the record menu on the given bar and hands back plain pointers to its items, connected to
 * nothing here. The bar owns the menu and the menu its actions, so the returned object can be
 * copied or dropped, but its pointers must not be used after the bar is gone.
 */
#include "app/RecordMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {
QAction* AddItem(QMenu& menu, const QString& text, const QString& name) {
    QAction* item = menu.addAction(text);
    item->setObjectName(name);
    return item;
}
} // namespace

TRecordMenu TRecordMenu::Create(QMenuBar& bar) {
    TRecordMenu items;
    items.menu = bar.addMenu(QStringLiteral("Запись"));
    items.menu->setObjectName(QStringLiteral("recordMenu"));
    // The menu's entry in the bar is this action, a separate object that does not take over the
    // menu's name.
    items.menu->menuAction()->setObjectName(QStringLiteral("recordMenu"));
    items.menu->setAccessibleName(items.menu->title());
    items.start =
        AddItem(*items.menu, QStringLiteral("Начать запись"), QStringLiteral("startRecordAction"));
    items.stop = AddItem(*items.menu, QStringLiteral("Остановить запись"),
                         QStringLiteral("stopRecordAction"));
    items.menu->addSeparator();
    items.chart = AddItem(*items.menu, QStringLiteral("График"), QStringLiteral("chartAction"));
    items.open =
        AddItem(*items.menu, QStringLiteral("Открыть запись…"), QStringLiteral("openRecordAction"));
    items.mqtt =
        AddItem(*items.menu, QStringLiteral("Публикация MQTT…"), QStringLiteral("mqttAction"));
    return items;
}
