#pragma once

#include "link/ComInterface.h"

// The link the system creates: a received frame reaches the callback only when it is no Modbus
// exception response, its CRC is right, and it answers the request last written: the same
// slave and function, and the length the request and the answer's byte count both say (a
// write's echo is the request). Nothing beyond the link decodes a frame that was not asked for.
class TDeviceInterface : public TComInterface {
public:
    using TComInterface::TComInterface;

protected:
    void ProcessResponse() override;
    bool IsResponseError(const TFrame& frame) const;
    [[noreturn]] void RaiseResponseError(const TFrame& frame) const;

public:
    // Whether `answer`, a frame with a right CRC and no exception bit, answers `request`.
    static bool Answers(const TFrame& request, const TFrame& answer);
    // What the user reads for a Modbus exception code.
    static QString ExceptionText(int code);
};
