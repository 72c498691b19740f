#pragma once

#include "platform/ComponentFactory.h"

// The program's timers and serial port: Qt ones.
class TQtComponentFactory : public TComponentFactory {
public:
    std::unique_ptr<TTimer> CreateTimer() override;
    std::unique_ptr<TSerialPort> CreateSerialPort() override;
    qint64 NowUs() const override;
    void Post(QObject* context, std::function<void()> action) override;
};
