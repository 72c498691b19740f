#pragma once

class QAction;
class QMenu;
class QMenuBar;

// The "Запись" menu as drawn: start and stop, and below a separator the chart, a record to open
// and the broker's dialog, each named for the scripts that find them. What they do is the
// window's.
class TRecordMenu {
public:
    QMenu* menu = nullptr;
    QAction* start = nullptr;
    QAction* stop = nullptr;
    QAction* chart = nullptr;
    QAction* open = nullptr;
    QAction* mqtt = nullptr;

    static TRecordMenu Create(QMenuBar& bar);
};
