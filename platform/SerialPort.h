#pragma once

#include "platform/ComErrors.h"
#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// What the link requires of a serial port component, and nothing more. Failures are TException.
// The program uses the Qt SerialPort implementation; tests use a scripted port.
class TSerialPort {
public:
    virtual ~TSerialPort() = default;

    // Opens the port with the name and rate set before; does nothing when already open.
    virtual void Open() = 0;
    // Does nothing when not open.
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    // Returns at once with at most `count` bytes already received. Raises "Порт не открыт" when
    // the port is not open (whatever the count), "Ошибка чтения из порта" when the read fails.
    virtual int Read(std::uint8_t* buffer, int count) = 0;
    // Writes `count` bytes, waiting at most the write time-out; raises when not open or failing.
    virtual int Write(const std::uint8_t* buffer, int count) = 0;
    // Discards received unread bytes (input) and unsent bytes (output); raises when not open.
    virtual void ClearBuffer(bool input, bool output) = 0;

    // Raises while the port is open.
    virtual void SetPort(const QString& port) = 0;
    virtual QString Port() const = 0;
    // Applies at once when the port is open.
    virtual void SetBaudRate(int rate) = 0;
    virtual int BaudRate() const = 0;

    // Replaces `list` with the system's serial ports, sorted as text without regard to case, and
    // `descriptions` with a text for each that the user knows the device by (may be empty).
    // Raises when the system cannot be asked.
    virtual void EnumComPorts(QStringList& list, QStringList& descriptions) = 0;

    // Bytes have arrived; `count` is the number now waiting unread, earlier ones included.
    std::function<void(int count)> OnRxChar;
    // The driver reported line errors; never empty.
    std::function<void(TComErrors errors)> OnError;
    // An open that completes later (a network address) failed: the port is closed again and
    // `failure` says why. A port whose open is done when Open returns never calls it.
    std::function<void(const TException& failure)> OnFailed;
};
