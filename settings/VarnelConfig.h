#pragma once

#include "settings/ConfigController.h"

// The store the main window creates: adds the list of shown quantities.
class TVarnelConfig : public TConfigController {
public:
    using TConfigController::TConfigController;

    // Both raise on failure.
    QStringList ReadModeList();
    void WriteModeList(const QStringList& list);
};
