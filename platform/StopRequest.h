#pragma once

#include <QObject>
#include <functional>
#include <memory>

// The system asking the program to stop in good order: SIGTERM and SIGINT on Linux; on Windows
// Ctrl+C, Ctrl+Break, its console closed, the user logging off and the system shutting down
// (a console control handler). Each request reaches the event loop, never a handler's own
// context, so the program stops as it does on its own: the last row whole, the port closed.
// One per process, made before anything that a request must find.
class TStopRequest {
public:
    TStopRequest();
    TStopRequest(const TStopRequest&) = delete;
    TStopRequest& operator=(const TStopRequest&) = delete;
    // The orderly stop is over: on Windows a console being closed waits for this, up to the
    // time the system gives, before it ends the process.
    ~TStopRequest();

    // Whether the system took the handlers.
    bool Installed() const { return installed; }
    // From now on each request calls `onStop` from the event loop of `context`'s thread; a
    // request that came before is delivered then.
    void Listen(QObject* context, std::function<void()> onStop);

    class TImpl;

private:
    std::unique_ptr<TImpl> impl;
    bool installed = false;
};
