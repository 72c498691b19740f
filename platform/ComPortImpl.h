#pragma once

#include "platform/ComPort.h"

#include <cstdint>
#include <memory>

// The system's half of TComPort, which ComPort.cpp forwards every call of the port to: QSerialPort
// in ComPort_unix.cpp, the Win32 communications API with a reader thread in ComPort_win.cpp. It
// tells the owner's OnRxChar and OnError on the thread that made the port.
class TComPort::TImpl {
public:
    TImpl() = default;
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    virtual ~TImpl() = default;

    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Connected() const = 0;
    virtual int Read(std::uint8_t* buffer, int count) = 0;
    virtual int Write(const std::uint8_t* buffer, int count) = 0;
    virtual void ClearBuffer(bool input, bool output) = 0;
    virtual void SetPort(const QString& name) = 0;
    virtual QString Port() const = 0;
    virtual void SetBaudRate(int rate) = 0;
    virtual int BaudRate() const = 0;

    // This system's half for `owner`, in the file of this system.
    static std::unique_ptr<TImpl> Make(TComPort& owner);
};
