#pragma once

#include "record/Sample.h"

#include <QByteArray>
#include <QString>
#include <vector>

// What goes on the wire, as pure functions of the topic and the sample: the state object, the
// availability words, Home Assistant's discovery configs and the client id.
class TMqttPayload {
public:
    struct TMessage {
        QByteArray topic;
        QByteArray payload;
    };

    // The JSON names of the five quantities, in catalogue order.
    static const std::vector<QString>& QuantityKeys();

    static QByteArray StateTopic(const QString& topic);
    static QByteArray AvailabilityTopic(const QString& topic);
    static QByteArray OnlineWord() { return QByteArrayLiteral("online"); }
    static QByteArray OfflineWord() { return QByteArrayLiteral("offline"); }

    // One JSON object: time, the five quantities, voltage_range and current_range. A number is
    // the record's text with a full stop; a value JSON cannot carry (NaN, infinity) is null.
    static QByteArray State(const TSample& sample);

    // The node in the discovery topics: the topic with '/' made '_'; any character Home
    // Assistant does not take in a node id (beyond letters, digits, '_' and '-') becomes the
    // hexadecimal digits of its UTF-8 bytes, so that different topics stay different nodes.
    static QString Node(const QString& topic);
    // One retained config per quantity under homeassistant/sensor/<node>/<quantity>/config.
    static std::vector<TMessage> Discovery(const QString& topic);

    // The same for every start with the same topic on the same machine, so that the broker
    // keeps one session per bench: "varnel" and 17 hexadecimal digits of a hash of the machine's
    // host name and the topic, 23 characters, the most MQTT 3.1 brokers must take. Two machines
    // set up alike ("bench1" on each) get two ids: with one, the broker would close either
    // connection whenever the other connected.
    static QByteArray ClientId(const QString& topic, const QString& host);
};
