#include "app/ScreenFit.h"

#include <QEvent>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

TScreenFit::TScreenFit(QWidget& window) : QObject(&window) {}

void TScreenFit::Install(QWidget& window) {
    window.installEventFilter(new TScreenFit(window));
}

bool TScreenFit::eventFilter(QObject* watched, QEvent* event) {
    // The show reaches the filter before the window is on the screen, its native window made:
    // a resize now is never seen at the old size.
    if (event->type() == QEvent::Show && watched == parent()) {
        Fit(*static_cast<QWidget*>(watched));
    }
    return false;
}

void TScreenFit::Fit(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // The frame the system draws round the window: known once its native window is made, which a
    // window being shown has (on X11 only once the window manager has framed it: none yet).
    const QWindow* handle = window.windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const QSize room = area.size().shrunkBy(frame);
    const QSize fitted = window.size().boundedTo(room).expandedTo(window.minimumSize());
    if (fitted == window.size()) {
        return;
    }
    window.resize(fitted);
    QRect placed(QPoint(), fitted.grownBy(frame));
    placed.moveCenter(area.center());
    // A window's position is its frame's.
    window.move(placed.topLeft());
}
