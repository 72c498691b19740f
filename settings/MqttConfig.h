#pragma once

#include "settings/ConfigController.h"
#include "settings/MqttSettings.h"

// The publisher's keys, in the section [MQTT] of a store it does not own: Enabled, Host, Port,
// Topic, User, PasswordFile, CAFile, Discovery. The password is never a key: PasswordFile names
// the file that holds it.
class TMqttConfig {
public:
    // `profileName` empty: the panel runs without a profile.
    TMqttConfig(TConfigController& _store, const QString& _profileName)
        : store(_store), profileName(_profileName) {}

    // "varnel/" and the profile's name, or "varnel/varnel" without a profile.
    QString DefaultTopic() const;

    // Missing or empty keys read as their defaults (Enabled 0, Port 1883, Topic DefaultTopic(),
    // Discovery 1); a port that is no whole number reads as -1, and portText keeps it as written.
    // Swallows its failures, as every single-value accessor of the store does.
    TMqttSettings Read();
    // Writes every key; the text fields as they are.
    void Write(const TMqttSettings& settings);

private:
    TConfigController& store;
    QString profileName;
};
