#include "platform/QtComponentFactory.h"

#include "platform/ComPort.h"
#include "platform/QtTimer.h"

std::unique_ptr<TTimer> TQtComponentFactory::CreateTimer() {
    return std::make_unique<TQtTimer>();
}

std::unique_ptr<TSerialPort> TQtComponentFactory::CreateSerialPort() {
    return std::make_unique<TComPort>();
}
