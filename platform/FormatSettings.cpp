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
    if (const std::optional<QChar>& chosen = Override()) {
        return *chosen;
    }
    // Asked of the system once: every panel text needs it, and the lookup is not cheap.
    static const QChar system = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.isEmpty() ? QChar('.') : point.front();
    }();
    return system;
}

void TFormatSettings::SetDecimalSeparator(QChar separator) {
    Override() = separator;
}

void TFormatSettings::Reset() {
    Override().reset();
}
