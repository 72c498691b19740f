/*
 * Shows voltage with decimals from limitU alone: 300 has three digits, leaving two decimals.
 */
#include "instrument/ValueContainerU.h"

TValueContainerU::TValueContainerU(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(0);
    FitFonts();
}

void TValueContainerU::SetValue(double value, double, int limitU) {
    ShowValue(value, limitU);
}

double TValueContainerU::FullScale(double, int limitU) const {
    return limitU;
}
