/*
 * Shows current with decimals set by limitI alone: a 5 A range leaves four.
 */
#include "instrument/ValueContainerI.h"

TValueContainerI::TValueContainerI(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(1);
    FitFonts();
}

void TValueContainerI::SetValue(double value, double limitI, int) {
    ShowValue(value, limitI);
}

double TValueContainerI::FullScale(double limitI, int) const {
    return limitI;
}
