#pragma once

#include "publish/MqttPublisher.h"
#include "record/Sample.h"
#include "tests/publish/MosquittoBroker.h"
#include "tests/support/VirtualComponentFactory.h"
#include "tests/support/WaitFor.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

// Reading number `i`: its number is the voltage, so that the order can be read back; the other
// values are ones whose shortest text is not the obvious one.
inline TSample NumberedSample(int i) {
    TSample sample;
    sample.time = 1797500000000LL + i * 1000LL + 123;
    sample.utcOffset = 3 * 3600;
    sample.values = {static_cast<float>(i), 0.1f * static_cast<float>(i) + 0.003f,
                     1e-7f * static_cast<float>(i + 1), 12345.678f + static_cast<float>(i),
                     -0.5f + 0.001f * static_cast<float>(i)};
    sample.voltageLimit = 300;
    sample.amperageLimit = 0.5f;
    return sample;
}

// The reading number of a state payload, -1 when it is no JSON object.
inline int NumberOf(const QByteArray& payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject()) {
        return -1;
    }
    return static_cast<int>(
        std::lround(document.object().value(QStringLiteral("voltage")).toDouble()));
}

// The publisher's settings for a broker of the test; the back-off runs on the factory's virtual
// clock.
inline TMqttSettings SettingsFor(const TMosquittoBroker& broker,
                                 const QString& topic = QStringLiteral("varnel/bench1")) {
    TMqttSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.Port();
    settings.topic = topic;
    settings.discovery = false;
    return settings;
}

// Waits for the broker to take the publisher, moving virtual time on so that each retry of the
// back-off comes as soon as the event loop has nothing else to do.
inline bool WaitReachable(TMqttPublisher& publisher, TVirtualComponentFactory& factory) {
    return WaitFor([&] {
        if (!publisher.IsReachable()) {
            factory.Clock().Advance(500);
        }
        return publisher.IsReachable();
    });
}
