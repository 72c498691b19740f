#include "instrument/ValueContainerK.h"

#include "instrument/ParamFormatting.h"

TValueContainerK::TValueContainerK(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(4);
}

void TValueContainerK::SetValue(double value, double, int) {
    ShowText(TParamFormatting().GetStringFromFloat(value, 1, 3));
}
