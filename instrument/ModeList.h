#pragma once

#include "instrument/Mode.h"

#include <QString>
#include <vector>

// The fixed catalogue of the five quantities, in the order the instrument delivers them.
class TModeList {
public:
    TModeList();

    // The one shared, immutable catalogue.
    static const TModeList& Catalogue();

    // Raises the list's index error for a position outside 0..4.
    const TMode& GetModeByIndex(int index) const;
    // Exact comparison; raises "ModeList is empty" when no entry carries the name.
    const TMode& GetModeByName(const QString& name) const;
    int GetIndexU() const;
    int GetIndexI() const;

    const std::vector<TMode> modes;
};
