#include "link/DeviceInterface.h"

#include "platform/Crc16.h"

namespace {

constexpr int exceptionBit = 0x80;
// Slave address, function, exception code and CRC.
constexpr int exceptionAnswerSize = 5;
// Slave address, function, byte count, then the data and the CRC.
constexpr int byteCountAnswerOverhead = 5;
// Slave address, function, two words, CRC: a write's echo, and every request of ours.
constexpr int echoSize = 8;

// True when the frame's last two bytes are the CRC of the bytes before them.
bool HasRightCrc(const TFrame& frame) {
    if (frame.size < 2 || frame.size > TFrame::Capacity) {
        return false;
    }
    const std::uint16_t crc = Crc16(frame.data.data(), static_cast<std::uint16_t>(frame.size - 2));
    return (crc >> 8) == frame.crcH && (crc & 0xFF) == frame.crcL;
}

int WordAt(const TFrame& frame, int index) {
    return frame.At(index) << 8 | frame.At(index + 1);
}

bool SameBytes(const TFrame& a, const TFrame& b, int count) {
    for (int i = 0; i < count; ++i) {
        if (a.At(i) != b.At(i)) {
            return false;
        }
    }
    return true;
}

// The size the answer to `request` must have, from the request alone, or 0 where the function
// says nothing of it. The byte count an answer carries is its own claim: it must agree with
// this and with the frame's length.
int AnswerSizeFor(const TFrame& request) {
    const int quantity = WordAt(request, 4);
    switch (request.At(1)) {
    case 1:
    case 2:
        return byteCountAnswerOverhead + (quantity + 7) / 8;
    case 3:
    case 4:
        return byteCountAnswerOverhead + 2 * quantity;
    case 5:
    case 6:
    case 15:
    case 16:
        return echoSize;
    default:
        return 0;
    }
}

} // namespace

void TDeviceInterface::ProcessResponse() {
    HandleResponse(
        [this](TFrame& frame) {
            if (frame.size >= 2) {
                frame.crcH = frame.At(frame.size - 2);
                frame.crcL = frame.At(frame.size - 1);
            }
            if (IsResponseError(frame)) {
                RaiseResponseError(frame);
            }
        },
        true);
}

bool TDeviceInterface::IsResponseError(const TFrame& frame) const {
    if (frame.size < 2) {
        return true;
    }
    if (frame.At(1) >= exceptionBit || !HasRightCrc(frame)) {
        return true;
    }
    const TFrame* request = GetLastCmd();
    return request == nullptr || !Answers(*request, frame);
}

bool TDeviceInterface::Answers(const TFrame& request, const TFrame& answer) {
    // The instrument's CRC may be right on a frame that answers another master's request, or
    // this one's before: only the address, the function and a length that agrees with both the
    // request and the answer's own byte count make it the answer to what was asked.
    if (answer.At(0) != request.At(0) || answer.At(1) != request.At(1)) {
        return false;
    }
    const int function = request.At(1);
    const int expected = AnswerSizeFor(request);
    if (expected == 0) {
        return answer.size >= 4;
    }
    if (answer.size != expected) {
        return false;
    }
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
        return answer.At(2) == expected - byteCountAnswerOverhead;
    case 5:
    case 6:
        // The echo of a single write is the request itself.
        return SameBytes(answer, request, echoSize);
    default:
        // A multiple write echoes its address and quantity.
        return SameBytes(answer, request, echoSize - 2);
    }
}

void TDeviceInterface::RaiseResponseError(const TFrame& frame) const {
    // Line noise can put anything in byte 2 of a damaged frame: only an exception response
    // that arrived intact, from the slave asked and to the function asked, names its code.
    const TFrame* request = GetLastCmd();
    if (HasRightCrc(frame) && frame.At(1) >= exceptionBit && frame.size == exceptionAnswerSize &&
        request != nullptr && frame.At(0) == request->At(0) &&
        frame.At(1) == (request->At(1) | exceptionBit)) {
        const int code = frame.At(2);
        throw TException(ExceptionText(code), QString(), TFailureKind::ExceptionAnswer, code);
    }
    throw DamagedAnswer();
}

QString TDeviceInterface::ExceptionText(int code) {
    switch (code) {
    case 1:
        return QStringLiteral("Принятый код функции не может быть обработан устройством.");
    case 2:
        return QStringLiteral("Адрес данных, указанный в запросе, недоступен данному устройству.");
    case 3:
        return QStringLiteral("Величина, содержащаяся в поле данных запроса, "
                              "является недопустимой величиной для устройства.");
    case 4:
        return QStringLiteral("Невосстанавливаемая ошибка имела место, пока устройство "
                              "пыталось выполнить затребованное действие.");
    default:
        // The instrument names no other code: the user reads what a damaged answer reads.
        return QStringLiteral("Неизвестная ошибка.");
    }
}
