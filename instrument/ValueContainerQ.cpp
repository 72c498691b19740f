/*
 * Shows apparent power on the scale of limitU times limitI; SetMode comes first because FitFonts
 * measures the name and unit.
 */
#include "instrument/ValueContainerQ.h"

TValueContainerQ::TValueContainerQ(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(3);
    FitFonts();
}

void TValueContainerQ::SetValue(double value, double limitI, int limitU) {
    ShowValue(value, static_cast<double>(limitU) * limitI);
}

double TValueContainerQ::FullScale(double limitI, int limitU) const {
    return static_cast<double>(limitU) * limitI;
}
