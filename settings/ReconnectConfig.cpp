#include "settings/ReconnectConfig.h"
#include "settings/ValueSyntax.h"

#include <optional>

namespace {
const QString reconnectSection = QStringLiteral("Reconnect");
const QString autoKey = QStringLiteral("Auto");
} // namespace

bool TReconnectConfig::ReadAuto() {
    const std::optional<int> value =
        TValueSyntax::ParseInteger(store.ReadKey(reconnectSection, autoKey, QString()));
    return value.value_or(0) != 0;
}

void TReconnectConfig::WriteAuto(bool on) {
    store.WriteKey(reconnectSection, autoKey, on ? QStringLiteral("1") : QStringLiteral("0"));
}
