#pragma once

#include "platform/SerialPort.h"

#include <QSerialPort>

// The serial port component over QSerialPort: 8 data bits, no parity, one stop bit, DTR and RTS
// on, no flow control. The port name is a short name as Qt lists it ("ttyUSB0") or a full
// device path ("/dev/pts/3", "/dev/serial/by-id/..."). Events come on the GUI thread from the
// event loop.
class TComPort : public TSerialPort {
public:
    TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;
    ~TComPort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return port.isOpen(); }
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetPort(const QString& name) override;
    QString Port() const override { return portName; }
    void SetBaudRate(int rate) override;
    int BaudRate() const override { return baudRate; }
    void EnumComPorts(QStringList& list) override;

private:
    void HandleReadyRead();
    void HandleError(QSerialPort::SerialPortError error);
    // Closes a port whose device is gone, unless a call of ours is inside Qt right now.
    void DropVanishedPort();

    QSerialPort port;
    QString portName = QStringLiteral("COM1");
    int baudRate = 9600;
    // Set while Read, Write or ClearBuffer is inside QSerialPort.
    bool busy = false;
    bool vanished = false;
};
