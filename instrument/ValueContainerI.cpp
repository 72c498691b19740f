#include "instrument/ValueContainerI.h"

TValueContainerI::TValueContainerI(QWidget* owner) : TVNValueContainer(owner) {
    SetMode(1);
}

void TValueContainerI::SetValue(double value, double limitI, int) {
    ShowValue(value, limitI);
}
