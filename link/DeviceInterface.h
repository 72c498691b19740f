#pragma once

#include "link/ComInterface.h"

// The link the system creates: a received frame reaches the callback only when it is no Modbus
// exception response and its CRC is right.
class TDeviceInterface : public TComInterface {
public:
    using TComInterface::TComInterface;

protected:
    void ProcessResponse() override;
    bool IsResponseError(const TFrame& frame) const;
    [[noreturn]] void RaiseResponseError(const TFrame& frame) const;

public:
    // What the user reads for a Modbus exception code.
    static QString ExceptionText(int code);
};
