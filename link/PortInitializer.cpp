#include "link/PortInitializer.h"

void TPortInitializer::InitPort(const QString& port, const QString& rate) {
    modbus.ClosePort();
    modbus.SetPort(port);
    modbus.SetRate(rate);
    modbus.OpenPort();
}
