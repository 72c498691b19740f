#include "publish/MqttOutgoing.h"

#include <algorithm>

void TMqttOutgoing::Replace(const TMessage& message) {
    if (message.reading) {
        ++readings;
    } else if (message.retain) {
        std::erase_if(messages, [&message](const TMessage& queued) {
            return !queued.reading && queued.topic == message.topic;
        });
    }
}

bool TMqttOutgoing::Push(TMessage message) {
    Replace(message);
    messages.push_back(std::move(message));
    if (readings <= readingLimit) {
        return true;
    }
    const auto oldest = std::find_if(messages.begin(), messages.end(),
                                     [](const TMessage& queued) { return queued.reading; });
    messages.erase(oldest);
    --readings;
    ++dropped;
    return false;
}

void TMqttOutgoing::PushFront(TMessage message) {
    Replace(message);
    messages.push_front(std::move(message));
}

void TMqttOutgoing::PopFront() {
    if (messages.front().reading) {
        --readings;
    }
    messages.pop_front();
}

void TMqttOutgoing::Clear() {
    messages.clear();
    readings = 0;
}
