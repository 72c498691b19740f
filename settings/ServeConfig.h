#pragma once

#include "settings/ConfigController.h"

// Whether the program serves its line to the lab's Modbus tools, in a section of its own over a
// store it does not own: [Serve] Listen ("[HOST:]PORT"; missing or empty: it does not serve) and
// Writes ("local", "all" or "none"; missing or empty: local). The texts as written: what they
// mean, and whether they mean anything, is the server's to say.
class TServeConfig {
public:
    explicit TServeConfig(TConfigController& _store) : store(_store) {}

    // Swallow their failures, as every single-value accessor of the store does.
    QString ReadListen();
    QString ReadWrites();

private:
    TConfigController& store;
};
