#pragma once

#include "instrument/VNValueContainer.h"

// Apparent power: decimals from the product of the two ranges.
class TValueContainerQ : public TVNValueContainer {
    Q_OBJECT

public:
    explicit TValueContainerQ(QWidget* owner = nullptr);

    void SetValue(double value, double limitI, int limitU) override;

protected:
    double FullScale(double limitI, int limitU) const override;
};
