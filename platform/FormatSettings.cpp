#include "platform/FormatSettings.h"

#include <QLocale>
#include <optional>

namespace {
std::optional<QChar>& Override() {
    static std::optional<QChar> value;
    return value;
}
} // namespace

QChar TFormatSettings::DecimalSeparator() {
    if (Override()) {
        return *Override();
    }
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QChar('.') : point.front();
}

void TFormatSettings::SetDecimalSeparator(QChar separator) { Override() = separator; }

void TFormatSettings::Reset() { Override().reset(); }
