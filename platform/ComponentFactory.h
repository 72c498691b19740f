#pragma once

#include "platform/SerialPort.h"
#include "platform/Timer.h"

#include <QtGlobal>
#include <functional>
#include <memory>

class QObject;

// Where the window and the link get their timers and their serial port: real Qt ones in the
// program, a virtual clock and scripted ports in tests.
class TComponentFactory {
public:
    virtual ~TComponentFactory() = default;

    // A new timer, disabled, interval 1000 ms.
    virtual std::unique_ptr<TTimer> CreateTimer() = 0;
    // A new closed port, port name "COM1", 9600 baud; raises when it cannot be created.
    virtual std::unique_ptr<TSerialPort> CreateSerialPort() = 0;
    // Microseconds on a clock that never goes back, the one the timers run on: the link keeps
    // the line's quiet time on it rather than on a timer restarted at every byte.
    virtual qint64 NowUs() const = 0;
    // Runs `action` from the event loop once the handler now running has returned, unless
    // `context` is gone by then: what must not run inside a handler (a modal box) waits there.
    virtual void Post(QObject* context, std::function<void()> action) = 0;
};
