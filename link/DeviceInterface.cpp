#include "link/DeviceInterface.h"

#include "link/crc.h"

namespace {

// True when the frame's last two bytes are the CRC of the bytes before them.
bool HasRightCrc(const TFrame& frame) {
    if (frame.size < 2 || frame.size > TFrame::Capacity) {
        return false;
    }
    const std::uint16_t crc = Crc16(frame.data.data(), static_cast<std::uint16_t>(frame.size - 2));
    return (crc >> 8) == frame.crcH && (crc & 0xFF) == frame.crcL;
}

} // namespace

void TDeviceInterface::ProcessResponse() {
    HandleResponse([this](TFrame& frame) {
        if (frame.size >= 2) {
            frame.crcH = frame.At(frame.size - 2);
            frame.crcL = frame.At(frame.size - 1);
        }
        if (IsResponseError(frame)) {
            RaiseResponseError(frame);
        }
    });
}

bool TDeviceInterface::IsResponseError(const TFrame& frame) const {
    if (frame.size < 2) {
        return true;
    }
    return frame.At(1) >= 0x80 || !HasRightCrc(frame);
}

void TDeviceInterface::RaiseResponseError(const TFrame& frame) const {
    // Line noise can put anything in byte 2 of a damaged frame: only an exception response
    // that arrived intact names its exception code.
    if (HasRightCrc(frame) && frame.At(1) >= 0x80) {
        const int code = frame.At(2);
        throw TException(ExceptionText(code), QString(), TFailureKind::ExceptionAnswer, code);
    }
    throw TException(TFailureKind::BadAnswer, QStringLiteral("Неизвестная ошибка."));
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
