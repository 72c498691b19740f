#include "publish/MqttPayload.h"

#include "instrument/ModeList.h"
#include "record/RecordFormat.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

QByteArray JsonNumber(float value) {
    if (!std::isfinite(value)) {
        return QByteArrayLiteral("null");
    }
    return TRecordFormat::NumberText(value, QChar('.')).toLatin1();
}

struct TQuantityClass {
    const char* deviceClass;
    const char* unit; // nullptr: none, as Home Assistant takes a power factor
};

// By catalogue position: V, A, W, VA, power factor.
const TQuantityClass quantityClasses[] = {
    {"voltage", "V"},         {"current", "A"},          {"power", "W"},
    {"apparent_power", "VA"}, {"power_factor", nullptr},
};

bool IsNodeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

QJsonObject DiscoveryConfig(const QString& topic, const QString& node, std::size_t index) {
    const QString key = TMqttPayload::QuantityKeys()[index];
    const TQuantityClass& quantity = quantityClasses[index];
    QJsonObject config{
        {QStringLiteral("name"), TModeList::Catalogue().modes[index].Name},
        {QStringLiteral("state_topic"), QString::fromUtf8(TMqttPayload::StateTopic(topic))},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.%1 }}").arg(key)},
        {QStringLiteral("device_class"), QString::fromLatin1(quantity.deviceClass)},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("availability_topic"),
         QString::fromUtf8(TMqttPayload::AvailabilityTopic(topic))},
        {QStringLiteral("payload_available"), QString::fromLatin1(TMqttPayload::OnlineWord())},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(TMqttPayload::OfflineWord())},
        {QStringLiteral("unique_id"), node + QChar('_') + key},
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("identifiers"), QJsonArray{node}},
                     {QStringLiteral("name"), QStringLiteral("Varnel ") + topic},
                     {QStringLiteral("manufacturer"), QStringLiteral("Orlamet")},
                     {QStringLiteral("model"), QStringLiteral("Varnel")}}},
    };
    if (quantity.unit != nullptr) {
        config.insert(QStringLiteral("unit_of_measurement"), QString::fromLatin1(quantity.unit));
    }
    return config;
}

} // namespace

const std::vector<QString>& TMqttPayload::QuantityKeys() {
    static const std::vector<QString> keys{
        QStringLiteral("voltage"),      QStringLiteral("current"),
        QStringLiteral("active_power"), QStringLiteral("apparent_power"),
        QStringLiteral("power_factor"),
    };
    return keys;
}

QByteArray TMqttPayload::StateTopic(const QString& topic) {
    return topic.toUtf8() + "/state";
}

QByteArray TMqttPayload::AvailabilityTopic(const QString& topic) {
    return topic.toUtf8() + "/availability";
}

QByteArray TMqttPayload::State(const TSample& sample) {
    QByteArray json = "{\"time\":\"";
    json += TRecordFormat::TimeText(sample.time, sample.utcOffset).toLatin1();
    json += '"';
    for (std::size_t i = 0; i < sample.values.size(); ++i) {
        json += ",\"" + QuantityKeys()[i].toLatin1() + "\":" + JsonNumber(sample.values[i]);
    }
    json += ",\"voltage_range\":" + QByteArray::number(sample.voltageLimit);
    json += ",\"current_range\":" + JsonNumber(sample.amperageLimit) + '}';
    return json;
}

QString TMqttPayload::Node(const QString& topic) {
    QString node;
    for (const char c : topic.toUtf8()) {
        if (c == '/') {
            node += QChar('_');
        } else if (IsNodeCharacter(c)) {
            node += QChar::fromLatin1(c);
        } else {
            node += QString::fromLatin1(QByteArray(1, c).toHex());
        }
    }
    return node;
}

std::vector<TMqttPayload::TMessage> TMqttPayload::Discovery(const QString& topic) {
    const QString node = Node(topic);
    std::vector<TMessage> messages;
    messages.reserve(QuantityKeys().size());
    for (std::size_t i = 0; i < QuantityKeys().size(); ++i) {
        messages.push_back(
            {QStringLiteral("homeassistant/sensor/%1/%2/config")
                 .arg(node, QuantityKeys()[i])
                 .toUtf8(),
             QJsonDocument(DiscoveryConfig(topic, node, i)).toJson(QJsonDocument::Compact)});
    }
    return messages;
}

QByteArray TMqttPayload::ClientId(const QString& topic, const QString& host) {
    // A host name holds no line break, so no other pair makes the same text.
    const QByteArray hash =
        QCryptographicHash::hash((host + QChar('\n') + topic).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    return QByteArrayLiteral("varnel") + hash.left(17);
}
