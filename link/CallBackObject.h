#pragma once

#include "link/Frame.h"
#include "platform/Exception.h"

#include <functional>

// The two receivers through which the link reports. Both only borrow what they are given, for
// the duration of the call.
class TCallBackObject {
public:
    std::function<void(const TFrame& frame)> Callback;
    std::function<void(const TException& error)> ShowError;
};
