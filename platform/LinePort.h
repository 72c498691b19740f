#pragma once

#include "platform/SerialPort.h"

#include <memory>

class TComPort;
class TTcpPort;

// The port the link is given: a serial device, or an instrument behind a serial device server
// when the name set is an address (TPortAddress), chosen anew at each SetPort. The link and
// everything above it never learn which.
class TLinePort : public TSerialPort {
public:
    TLinePort();
    TLinePort(const TLinePort&) = delete;
    TLinePort& operator=(const TLinePort&) = delete;
    ~TLinePort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override;
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    // An address that is none (no port, an unknown scheme) raises a failure of kind
    // BadAddress, and the port stays as it was.
    void SetPort(const QString& port) override;
    QString Port() const override;
    void SetBaudRate(int rate) override;
    int BaudRate() const override;
    // The serial ports, whatever was set.
    void EnumComPorts(QStringList& list, QStringList& descriptions) override;

private:
    void Forward(TSerialPort& port);
    TSerialPort& Active() const;

    std::unique_ptr<TComPort> serial;
    // Made at the first address.
    std::unique_ptr<TTcpPort> network;
    bool isNetwork = false;
};
