#pragma once

#include "settings/ConfigController.h"

// The chart's own key, in a section of its own, over a store it does not own: [Chart] Span, the
// minutes the chart shows.
class TChartConfig {
public:
    explicit TChartConfig(TConfigController& _store) : store(_store) {}

    static constexpr int defaultSpan = 10;
    // The spans the chart offers.
    static bool IsSpan(int minutes) { return minutes == 1 || minutes == 10 || minutes == 60; }

    // Any value that is not one of the offered spans reads as the default. Swallows its
    // failures, as every single-value accessor of the store does.
    int ReadSpan();
    void WriteSpan(int minutes);

private:
    TConfigController& store;
};
