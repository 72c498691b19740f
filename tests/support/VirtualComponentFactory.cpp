/*
 * Hands out timers and ports that share one virtual clock, and keeps a slot for each port so a
 * test can reach it by index. A port empties its slot when released; the factory, when destroyed
 * first, cuts the link so that a surviving port no longer writes there.
 */
#include "tests/support/VirtualComponentFactory.h"

#include "platform/Exception.h"

#include <QPointer>

#include <stdexcept>

// A scripted port that tells the factory when it is released.
class TVirtualComponentFactory::TTrackedPort : public TScriptedPort {
public:
    TTrackedPort(TVirtualClock& clock, std::vector<TScriptedPort*>& ports)
        : TScriptedPort(&clock), ports(&ports), index(ports.size()) {
        ports.push_back(this);
    }
    ~TTrackedPort() override {
        if (ports != nullptr) {
            (*ports)[index] = nullptr;
        }
    }
    std::vector<TScriptedPort*>* ports;
    std::size_t index;
};

TVirtualComponentFactory::~TVirtualComponentFactory() {
    for (TScriptedPort* port : ports) {
        if (port != nullptr) {
            static_cast<TTrackedPort*>(port)->ports = nullptr;
        }
    }
}

void TVirtualComponentFactory::Post(QObject* context, std::function<void()> action) {
    // The action is dropped if the context is gone by the time it falls due; a null context drops
    // it too.
    clock.Schedule(0, [guard = QPointer<QObject>(context), action = std::move(action)] {
        if (guard) {
            action();
        }
    });
}

std::unique_ptr<TTimer> TVirtualComponentFactory::CreateTimer() {
    return std::make_unique<TVirtualTimer>(clock);
}

std::unique_ptr<TSerialPort> TVirtualComponentFactory::CreateSerialPort() {
    // With failCreate at 2, two calls throw and the third succeeds; a negative value is not
    // counted down. A failed call takes no slot, so PortCount stays as it was.
    if (failCreate != 0) {
        if (failCreate > 0) {
            --failCreate;
        }
        throw TException(QStringLiteral("Не удалось создать порт"));
    }
    auto port = std::make_unique<TTrackedPort>(clock, ports);
    if (responder) {
        port->SetResponder(responder, responseDelay);
    }
    // The port already has its slot here, so the hook can also find it through Port().
    if (OnPortCreated) {
        OnPortCreated(*port);
    }
    return port;
}

TScriptedPort& TVirtualComponentFactory::Port(int i) {
    if (!PortAlive(i)) {
        throw std::out_of_range("no such scripted port");
    }
    return *ports[static_cast<std::size_t>(i)];
}

bool TVirtualComponentFactory::PortAlive(int i) const {
    return i >= 0 && i < PortCount() && ports[static_cast<std::size_t>(i)] != nullptr;
}

void TVirtualComponentFactory::SetResponder(TScriptedPort::TResponder value, int delayMs) {
    responder = std::move(value);
    responseDelay = delayMs;
}
