#include "instrument/ValueContainerK.h"

#include "instrument/ParamFormatting.h"

TValueContainerK::TValueContainerK(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(4);
    FitFonts();
}

void TValueContainerK::SetValue(double value, double, int) {
    ShowText(TParamFormatting().GetStringFromFloat(value, 1, 3));
}

double TValueContainerK::FullScale(double, int) const {
    // A power factor of -1 is its widest reading.
    return -1.0;
}
