#include "settings/MqttConfig.h"
#include "settings/ValueSyntax.h"

#include <optional>

namespace {
const QString mqttSection = QStringLiteral("MQTT");
const QString enabledKey = QStringLiteral("Enabled");
const QString hostKey = QStringLiteral("Host");
const QString portKey = QStringLiteral("Port");
const QString topicKey = QStringLiteral("Topic");
const QString userKey = QStringLiteral("User");
const QString passwordFileKey = QStringLiteral("PasswordFile");
const QString caFileKey = QStringLiteral("CAFile");
const QString discoveryKey = QStringLiteral("Discovery");

QString FlagText(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

QString TMqttConfig::DefaultTopic() const {
    return QStringLiteral("varnel/") +
           (profileName.isEmpty() ? QStringLiteral("varnel") : profileName);
}

TMqttSettings TMqttConfig::Read() {
    TMqttSettings settings;
    const auto flag = [this](const QString& key, bool defaultValue) {
        const std::optional<int> value =
            TValueSyntax::ParseInteger(store.ReadKey(mqttSection, key, QString()));
        return value ? *value != 0 : defaultValue;
    };
    const auto text = [this](const QString& key) {
        return store.ReadKey(mqttSection, key, QString()).trimmed();
    };
    settings.enabled = flag(enabledKey, false);
    settings.discovery = flag(discoveryKey, true);
    settings.host = text(hostKey);
    const QString port = text(portKey);
    settings.portText = port;
    settings.port =
        port.isEmpty() ? TMqttSettings::defaultPort : TValueSyntax::ParseInteger(port).value_or(-1);
    settings.topic = text(topicKey);
    if (settings.topic.isEmpty()) {
        settings.topic = DefaultTopic();
    }
    settings.user = text(userKey);
    settings.passwordFile = text(passwordFileKey);
    settings.caFile = text(caFileKey);
    return settings;
}

void TMqttConfig::Write(const TMqttSettings& settings) {
    store.WriteKey(mqttSection, enabledKey, FlagText(settings.enabled));
    store.WriteKey(mqttSection, hostKey, settings.host);
    store.WriteKey(mqttSection, portKey, QString::number(settings.port));
    store.WriteKey(mqttSection, topicKey, settings.topic);
    store.WriteKey(mqttSection, userKey, settings.user);
    store.WriteKey(mqttSection, passwordFileKey, settings.passwordFile);
    store.WriteKey(mqttSection, caFileKey, settings.caFile);
    store.WriteKey(mqttSection, discoveryKey, FlagText(settings.discovery));
}
