#include "publish/MqttBackOff.h"

#include <algorithm>

TMqttBackOff::TMqttBackOff(TComponentFactory& factory, std::function<void()> due)
    : timer(factory.CreateTimer()), onDue(std::move(due)) {
    timer->OnTimer = [this] {
        timer->SetEnabled(false);
        onDue();
    };
}

int TMqttBackOff::Schedule() {
    const int waitMs = nextMs;
    timer->SetInterval(waitMs);
    timer->SetEnabled(true);
    nextMs = std::min(nextMs * 2, longestMs);
    return waitMs;
}

void TMqttBackOff::Cancel() {
    timer->SetEnabled(false);
}
