#pragma once

#include "platform/Timer.h"

#include <QTimer>

// The toolkit's periodic timer over QTimer. Precise: the link's 46 ms silence would come at
// 48 ms from a coarse timer. As with the toolkit's timer, an interval of 0 never ticks.
class TQtTimer : public TTimer {
public:
    TQtTimer();
    TQtTimer(const TQtTimer&) = delete;
    TQtTimer& operator=(const TQtTimer&) = delete;
    ~TQtTimer() override;

    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return enabled; }
    void SetInterval(int milliseconds) override;
    int Interval() const override { return interval; }

private:
    void Tick();

    QTimer timer;
    bool enabled = false;
    int interval = 1000;
};
