#include "settings/ChartConfig.h"
#include "settings/ValueSyntax.h"

namespace {
const QString chartSection = QStringLiteral("Chart");
const QString spanKey = QStringLiteral("Span");
} // namespace

int TChartConfig::ReadSpan() {
    // A failed read is the empty string, which is no span either.
    const std::optional<int> minutes =
        TValueSyntax::ParseInteger(store.ReadKey(chartSection, spanKey, {}));
    return minutes && IsSpan(*minutes) ? *minutes : defaultSpan;
}

void TChartConfig::WriteSpan(int minutes) {
    store.WriteKey(chartSection, spanKey, QString::number(minutes));
}
