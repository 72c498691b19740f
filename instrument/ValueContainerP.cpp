/*
 * Shows active power with decimals set by volts times amperes: 100 V and 5 A give 500, so two
 * decimals.
 */
#include "instrument/ValueContainerP.h"

TValueContainerP::TValueContainerP(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(2);
    FitFonts();
}

void TValueContainerP::SetValue(double value, double limitI, int limitU) {
    ShowValue(value, static_cast<double>(limitU) * limitI);
}

double TValueContainerP::FullScale(double limitI, int limitU) const {
    return static_cast<double>(limitU) * limitI;
}
