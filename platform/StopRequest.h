#pragma once

#include <QObject>
#include <functional>

// The request from outside to stop in order, as a console program hears it: SIGTERM and SIGINT
// on Linux (StopRequest_unix.cpp); Ctrl+C, Ctrl+Break, its console closed, the user logging off
// and the system shutting down on Windows (StopRequest_win.cpp, a console control handler).
namespace NStopRequest {

// From now on each request calls `stop` on `context`'s thread, in its event loop. False when the
// system refuses the handler.
bool Install(QObject* context, std::function<void()> stop);
// The orderly stop is over (the last row written, the port closed). Windows ends a program whose
// console closes as soon as its handler returns: the handler waits for this, within the few
// seconds Windows allows.
void Done();

} // namespace NStopRequest
