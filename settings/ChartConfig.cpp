#include "settings/ChartConfig.h"

#include <exception>

namespace {
const QString chartSection = QStringLiteral("Chart");
const QString spanKey = QStringLiteral("Span");
} // namespace

int TChartConfig::ReadSpan() {
    try {
        const std::optional<int> minutes =
            TConfigController::ParseInteger(store.Ini().ReadString(chartSection, spanKey, {}));
        return minutes && IsSpan(*minutes) ? *minutes : defaultSpan;
    } catch (const std::exception&) {
        return defaultSpan;
    }
}

void TChartConfig::WriteSpan(int minutes) {
    store.WriteKey(chartSection, spanKey, QString::number(minutes));
}
