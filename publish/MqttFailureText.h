#pragma once

#include "publish/MqttFailure.h"
#include "settings/MqttSettings.h"

#include <QString>

// A failure of the publisher in the system's words, with the settings it names; never with the
// password.
class TMqttFailureText {
public:
    // Empty for None.
    static QString Text(TMqttFailure failure, const TMqttSettings& settings);

private:
    // The failures of the network and the broker.
    static QString BrokerText(TMqttFailure failure, const TMqttSettings& settings);
};
