#pragma once

#include "platform/ComponentFactory.h"
#include "publish/MqttPublisher.h"
#include "record/Sample.h"
#include "settings/ConfigController.h"

#include <QString>

class QEventLoop;
#include <functional>
#include <list>
#include <memory>

// The readings of one profile on the lab's broker, as its [MQTT] section asks: a publisher while
// Enabled=1, none otherwise, made anew whenever the settings change. The panel and the recorder
// hand it every accepted reading and the session's state; it never waits on the network.
class TPublication {
public:
    // `store` is the profile's settings; `profile` names it (empty without one), for the default
    // topic. Both must outlive the publication.
    TPublication(TComponentFactory& factory, TConfigController& store, const QString& profile);
    TPublication(const TPublication&) = delete;
    TPublication& operator=(const TPublication&) = delete;
    ~TPublication();

    // Reads the settings and starts publishing when they ask for it; a publisher already running
    // is stopped first ("offline" sent).
    void Restart();
    void Publish(const TSample& sample);
    // "online" while readings come, "offline" when stopped or out of line.
    void SetOnline(bool online);
    // Sends what is buffered and "offline", waiting for the broker's acknowledgement at most
    // TMqttPublisher::stopGraceMs in a loop of its own: for a program that is ending.
    void Close();

    bool IsEnabled() const { return publisher != nullptr; }
    // Publishing is asked for and the broker cannot be reached, or refuses.
    bool IsBrokerUnavailable() const;
    // Why, in the system's words (never with the password); empty when nothing is wrong.
    QString FailureText() const;
    qint64 DroppedCount() const;

    // Whenever IsBrokerUnavailable, FailureText or DroppedCount may have changed.
    std::function<void()> OnStatusChanged;

private:
    void StopCurrent();
    void ReleaseStopped();
    bool AllStopped() const;
    void Changed();

    TComponentFactory& factory;
    TConfigController& store;
    QString profile;
    std::unique_ptr<TMqttPublisher> publisher;
    // Publishers being stopped, and whether each is done saying "offline". A done one is
    // released later, never from inside its own OnStopped.
    struct TStopping {
        std::unique_ptr<TMqttPublisher> publisher;
        bool done = false;
    };
    std::list<TStopping> stopping;
    // Quits Close's own loop once every publisher is done; null outside Close.
    QEventLoop* closing = nullptr;
    bool online = false;
};
