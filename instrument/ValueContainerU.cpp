#include "instrument/ValueContainerU.h"

TValueContainerU::TValueContainerU(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(0);
}

void TValueContainerU::SetValue(double value, double, int limitU) {
    ShowValue(value, limitU);
}
