#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

// The system asking the program to stop in good order: SIGTERM and SIGINT on Linux; on Windows
// Ctrl+C, Ctrl+Break, its console closed, the user logging off and the system shutting down
// (a console control handler). Each request reaches the event loop, never a handler's own
// context, so the program stops as it does on its own: the last row whole, the port closed.
// A program with a loop of its own in place of Qt's (the simulator) asks instead whether a stop
// came, and has its wait end at each request (platform/Stream.h). One per process, made before
// anything that a request must find.
class TStopRequest {
public:
    struct TOptions {
        // SIGHUP stops too: the terminal closed (on Windows the console closed always stops).
        bool hangUpStops = false;
        // SIGUSR1, or Ctrl+Break on Windows, is no stop but a switch, counted by Switches().
        bool countsSwitches = false;
    };

    TStopRequest() : TStopRequest(TOptions{}) {}
    explicit TStopRequest(const TOptions& options);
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

    // Without Qt's event loop: whether a stop has come, and how many switches.
    bool Requested() const;
    int Switches() const;
    // The descriptor that turns readable at each request, for a wait of one's own to watch and
    // read empty; -1 on Windows, where no handler can end a wait and it looks at Requested()
    // instead.
    std::intptr_t WakeHandle() const;

    class TImpl;

private:
    std::unique_ptr<TImpl> impl;
    bool installed = false;
};
