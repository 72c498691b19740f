#pragma once

#include "platform/ComponentFactory.h"
#include "tests/support/ScriptedPort.h"
#include "tests/support/VirtualClock.h"

#include <functional>
#include <memory>
#include <vector>

// Timers on a virtual clock and scripted ports, for the link and the window under test. The
// factory keeps track of what it made so the test can reach it; it must outlive them.
class TVirtualComponentFactory : public TComponentFactory {
public:
    TVirtualComponentFactory() = default;
    TVirtualComponentFactory(const TVirtualComponentFactory&) = delete;
    TVirtualComponentFactory& operator=(const TVirtualComponentFactory&) = delete;
    ~TVirtualComponentFactory() override;

    std::unique_ptr<TTimer> CreateTimer() override;
    std::unique_ptr<TSerialPort> CreateSerialPort() override;
    qint64 NowUs() const override { return clock.Now() * 1000; }
    // At the same virtual instant, after the handler now running: the next Advance, even
    // Advance(0), runs it.
    void Post(QObject* context, std::function<void()> action) override;

    TVirtualClock& Clock() { return clock; }

    // The i-th port made so far; throws std::out_of_range when none was made or it is released.
    TScriptedPort& Port(int i = 0);
    int PortCount() const { return static_cast<int>(ports.size()); }
    bool PortAlive(int i = 0) const;
    // The i-th timer made so far, in creation order; nullptr once released.
    TVirtualTimer* Timer(int i) const { return clock.Timer(i); }
    int TimerCount() const { return clock.TimerCount(); }

    // Runs on each new port before it is handed out, e.g. to script its failures.
    std::function<void(TScriptedPort&)> OnPortCreated;
    // Every port made from now on answers with this responder (see TScriptedPort).
    void SetResponder(TScriptedPort::TResponder responder, int delayMs = 10);
    // The next `times` port creations fail with TException (negative: all until reset with 0).
    void FailCreateSerialPort(int times = -1) { failCreate = times; }

private:
    class TTrackedPort;

    TVirtualClock clock;
    std::vector<TScriptedPort*> ports;
    TScriptedPort::TResponder responder;
    int responseDelay = 10;
    int failCreate = 0;
};
