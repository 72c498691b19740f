#pragma once

#include "instrument/VNValueContainer.h"

// Power factor: always one integer place and three decimals; the ranges play no part.
class TValueContainerK : public TVNValueContainer {
    Q_OBJECT

public:
    explicit TValueContainerK(QWidget* owner = nullptr);

    void SetValue(double value, double limitI, int limitU) override;

protected:
    double FullScale(double limitI, int limitU) const override;
};
