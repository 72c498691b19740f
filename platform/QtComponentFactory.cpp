#include "platform/QtComponentFactory.h"

#include "platform/LinePort.h"
#include "platform/QtTimer.h"

#include <QMetaObject>
#include <QObject>
#include <chrono>
#include <utility>

std::unique_ptr<TTimer> TQtComponentFactory::CreateTimer() {
    return std::make_unique<TQtTimer>();
}

std::unique_ptr<TSerialPort> TQtComponentFactory::CreateSerialPort() {
    return std::make_unique<TLinePort>();
}

qint64 TQtComponentFactory::NowUs() const {
    // Qt's timers run on the monotonic clock too.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TQtComponentFactory::Post(QObject* context, std::function<void()> action) {
    QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}
