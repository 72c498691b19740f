/*
 * The constructor's font fitting already calls both overrides, so they must work before any range
 * is known.
 */
#pragma once

#include "instrument/VNValueContainer.h"

// Voltage: decimals from the voltage range.
class TValueContainerU : public TVNValueContainer {
    Q_OBJECT

public:
    explicit TValueContainerU(QWidget* owner = nullptr);

    void SetValue(double value, double limitI, int limitU) override;

protected:
    double FullScale(double limitI, int limitU) const override;
};
