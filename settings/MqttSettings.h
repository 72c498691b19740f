#pragma once

#include <QString>

// The [MQTT] section's values as plain data: what the settings read and write, and what the
// publisher is started with. The password itself is never here, only the file that holds it.
struct TMqttSettings {
    static constexpr int defaultPort = 1883;

    bool enabled = false;
    QString host;
    // Kept as written, out of range or not, so that the publisher can say what is wrong with
    // it; a value that is no whole number reads as -1.
    int port = defaultPort;
    // The Port key as the file holds it, so that a refusal quotes what the user wrote ("abc",
    // not -1); empty when the port comes from elsewhere (the dialog, the default).
    QString portText;
    QString topic;
    QString user;
    QString passwordFile;
    // TLS when set.
    QString caFile;
    bool discovery = true;
};
