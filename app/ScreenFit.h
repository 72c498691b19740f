#pragma once

#include <QObject>

class QWidget;

// A window opens no larger than the screen it opens on. Its size is designed in pixels at 96 DPI,
// which the system scales: at 144 DPI the chart's 900 pixels become 1350, past the edge of a
// 1280-pixel screen, with its right-hand axis and the edge of its frame out of reach.
class TScreenFit : public QObject {
public:
    // From its first show on: `window` is fitted as it opens, every time it opens.
    static void Install(QWidget& window);
    // `window` shrunk, its frame included, to the free area of its screen (the taskbar's room
    // left), as far as its own minimum size allows, and centred there when it had to shrink.
    static void Fit(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TScreenFit(QWidget& window);
};
