#pragma once

#include "platform/ComponentFactory.h"

#include <functional>
#include <memory>

// The waits between connection attempts, on the factory's timer: from firstMs, doubling after
// each attempt up to longestMs, and from firstMs again once a connection has lasted.
class TMqttBackOff {
public:
    static constexpr int firstMs = 1000;
    static constexpr int longestMs = 30000;

    // `onDue` is called from the timer when the wait is over.
    TMqttBackOff(TComponentFactory& factory, std::function<void()> onDue);

    // Starts the next wait and returns it; the one after is twice as long.
    int Schedule();
    void Cancel();
    // A connection lasted: the next wait is the first again.
    void Restart() { nextMs = firstMs; }

private:
    std::unique_ptr<TTimer> timer;
    std::function<void()> onDue;
    int nextMs = firstMs;
};
