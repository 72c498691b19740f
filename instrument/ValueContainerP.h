#pragma once

#include "instrument/VNValueContainer.h"

// Active power: decimals from the product of the two ranges.
class TValueContainerP : public TVNValueContainer {
    Q_OBJECT

public:
    explicit TValueContainerP(QWidget* owner = nullptr);

    void SetValue(double value, double limitI, int limitU) override;

protected:
    double FullScale(double limitI, int limitU) const override;
};
