#include "platform/LinePort.h"

#include "platform/ComPort.h"
#include "platform/PortAddress.h"
#include "platform/TcpPort.h"

TLinePort::TLinePort() : serial(std::make_unique<TComPort>()) {
    Forward(*serial);
}

TLinePort::~TLinePort() {
    serial->OnRxChar = nullptr;
    serial->OnError = nullptr;
    if (network) {
        network->OnRxChar = nullptr;
        network->OnFailed = nullptr;
    }
}

void TLinePort::Forward(TSerialPort& port) {
    // Read at the time of each event: the link sets its handlers on this port after making it.
    port.OnRxChar = [this](int count) {
        if (OnRxChar) {
            OnRxChar(count);
        }
    };
    port.OnError = [this](TComErrors errors) {
        if (OnError) {
            OnError(errors);
        }
    };
    port.OnFailed = [this](const TException& failure) {
        if (OnFailed) {
            OnFailed(failure);
        }
    };
}

TSerialPort& TLinePort::Active() const {
    if (isNetwork) {
        return *network;
    }
    return *serial;
}

void TLinePort::SetPort(const QString& port) {
    if (Active().Connected()) {
        // As either port says it: a port is not changed while open.
        Active().SetPort(port);
        return;
    }
    if (!TPortAddress::HasScheme(port)) {
        serial->SetPort(port);
        isNetwork = false;
        return;
    }
    if (!network) {
        network = std::make_unique<TTcpPort>();
        network->SetBaudRate(serial->BaudRate());
        Forward(*network);
    }
    network->SetPort(port);
    isNetwork = true;
}

QString TLinePort::Port() const {
    return Active().Port();
}

void TLinePort::Open() {
    Active().Open();
}

void TLinePort::Close() {
    Active().Close();
}

bool TLinePort::Connected() const {
    return Active().Connected();
}

int TLinePort::Read(std::uint8_t* buffer, int count) {
    return Active().Read(buffer, count);
}

int TLinePort::Write(const std::uint8_t* buffer, int count) {
    return Active().Write(buffer, count);
}

void TLinePort::ClearBuffer(bool input, bool output) {
    Active().ClearBuffer(input, output);
}

void TLinePort::SetBaudRate(int rate) {
    // Kept for the serial port; an address takes it and does nothing with it.
    serial->SetBaudRate(rate);
    if (network) {
        network->SetBaudRate(rate);
    }
}

int TLinePort::BaudRate() const {
    return Active().BaudRate();
}

void TLinePort::EnumComPorts(QStringList& list, QStringList& descriptions) {
    serial->EnumComPorts(list, descriptions);
}
