#pragma once

#include "settings/ConfigController.h"

// Whether the panel rides out a line that drops, in a section of its own over a store it does
// not own: [Reconnect] Auto, "1" on and "0" off. Off when missing.
class TReconnectConfig {
public:
    explicit TReconnectConfig(TConfigController& _store) : store(_store) {}

    // Any whole number but 0 is on; a missing, empty or unreadable value is off. Swallows its
    // failures, as every single-value accessor of the store does.
    bool ReadAuto();
    void WriteAuto(bool on);

private:
    TConfigController& store;
};
