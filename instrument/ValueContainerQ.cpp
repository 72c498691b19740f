#include "instrument/ValueContainerQ.h"

TValueContainerQ::TValueContainerQ(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(3);
}

void TValueContainerQ::SetValue(double value, double limitI, int limitU) {
    ShowValue(value, static_cast<double>(limitU) * limitI);
}
