/*
 * Both overrides also serve the base's font fitting, which runs them over every range during
 * construction.
 */
#pragma once

#include "instrument/VNValueContainer.h"

// Current: decimals from the current range.
class TValueContainerI : public TVNValueContainer {
    Q_OBJECT

public:
    explicit TValueContainerI(QWidget* owner = nullptr);

    void SetValue(double value, double limitI, int limitU) override;

protected:
    double FullScale(double limitI, int limitU) const override;
};
