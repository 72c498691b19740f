/*
 * Keeps one MQTT publisher running while the profile's settings enable it, and winds replaced ones
 * down without blocking. Restart moves the running publisher into the stopping list and builds a
 * new one from fresh settings; readings and the online state go to the current one only. A stopped
 * publisher stays in the list until its OnStopped has marked it done, and a later stop or Close
 * releases it.
 */
#include "publish/Publication.h"

#include "settings/MqttConfig.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>

TPublication::TPublication(TComponentFactory& factory, TConfigController& store,
                           const QString& profile)
    : factory(factory), store(store), profile(profile) {}

TPublication::~TPublication() {
    // The callbacks capture this, so they are cleared before the publishers are destroyed.
    if (publisher) {
        publisher->OnStatusChanged = nullptr;
    }
    for (TStopping& entry : stopping) {
        entry.publisher->OnStopped = nullptr;
    }
}

void TPublication::Restart() {
    StopCurrent();
    const TMqttSettings settings = TMqttConfig(store, profile).Read();
    if (settings.enabled) {
        publisher = std::make_unique<TMqttPublisher>(settings, factory);
        publisher->OnStatusChanged = [this] { Changed(); };
        publisher->Start();
        // SetOnline may have been called while there was no publisher, so the remembered state is
        // handed to the new one.
        publisher->SetOnline(online);
    }
    Changed();
}

void TPublication::StopCurrent() {
    ReleaseStopped();
    if (!publisher) {
        return;
    }
    publisher->OnStatusChanged = nullptr;
    // List elements keep their address, so the pointer captured below stays valid while other
    // entries are added or removed.
    TStopping& entry = stopping.emplace_back(TStopping{std::move(publisher), false});
    TStopping* kept = &entry;
    // Comes from the event loop; the publisher is released later, outside its own call.
    kept->publisher->OnStopped = [this, kept] {
        kept->done = true;
        if (closing != nullptr && AllStopped()) {
            closing->quit();
        }
    };
    kept->publisher->Stop();
}

void TPublication::ReleaseStopped() {
    stopping.remove_if([](const TStopping& entry) { return entry.done; });
}

bool TPublication::AllStopped() const {
    return std::all_of(stopping.begin(), stopping.end(),
                       [](const TStopping& entry) { return entry.done; });
}

void TPublication::Publish(const TSample& sample) {
    if (publisher) {
        publisher->Publish(sample);
    }
}

void TPublication::SetOnline(bool newOnline) {
    online = newOnline;
    if (publisher) {
        publisher->SetOnline(online);
    }
}

void TPublication::Close() {
    StopCurrent();
    // With every entry already done, only the timer would be left to end the loop below.
    if (AllStopped()) {
        ReleaseStopped();
        return;
    }
    // The program is ending: a loop of its own waits for the broker's acknowledgement of
    // "offline", as long as the publisher's own grace at most.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // One second more than the grace, so a publisher that finishes right at its limit still ends
    // the loop through OnStopped.
    limit.start(TMqttPublisher::stopGraceMs + 1000);
    closing = &loop;
    loop.exec();
    closing = nullptr;
    ReleaseStopped();
}

bool TPublication::IsBrokerUnavailable() const {
    return publisher && publisher->Failure() != TMqttFailure::None;
}

QString TPublication::FailureText() const {
    return publisher ? publisher->FailureText() : QString();
}

qint64 TPublication::DroppedCount() const {
    return publisher ? publisher->DroppedCount() : 0;
}

void TPublication::Changed() {
    if (OnStatusChanged) {
        OnStatusChanged();
    }
}
