#pragma once

#include "link/Frame.h"
#include "platform/Exception.h"

#include <functional>

// The two receivers through which the link reports. Both only borrow what they are given, for
// the duration of the call, or until they dispose of the link. Neither may run the event loop
// (a modal box): a receiver decides and returns, and what must wait, waits for the event loop.
// A receiver may dispose of the link.
class TCallBackObject {
public:
    std::function<void(const TFrame& frame)> Callback;
    std::function<void(const TException& error)> ShowError;
};
