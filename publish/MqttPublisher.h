#pragma once

#include "platform/ComponentFactory.h"
#include "publish/MqttAddressRound.h"
#include "publish/MqttBackOff.h"
#include "publish/MqttFailure.h"
#include "publish/MqttOutgoing.h"
#include "record/Sample.h"
#include "settings/MqttSettings.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class TNameLookup;
class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mqtt5__property;

// Publishes each accepted reading to an MQTT broker on Debian's libmosquitto, inside the Qt event
// loop of the thread that made it: the socket is watched with QSocketNotifier, libmosquitto's
// keepalive runs on a QTimer, the host name is resolved by TNameLookup (whose thread no stop
// waits for), and no call waits on the network. Readings go out one at a time on <Topic>/state with
// QoS 1, each after the broker has acknowledged the one before: a broker lost mid-reading gets that
// one again after the reconnect, so a reading arrives in order and at most twice. Meanwhile
// readings wait in memory, up to bufferLimit, the oldest dropped beyond it (TMqttOutgoing).
// Retained "online"/"offline" on <Topic>/availability, "offline" also as the connection's will.
// Between tries it waits as TMqttBackOff says, and each try goes over the name's addresses
// (TMqttAddressRound). Made, used and destroyed on that one thread only.
class TMqttPublisher {
public:
    static constexpr int bufferLimit = 3600;
    // The back-off starts again from its first wait only once a connection has been up this long:
    // a broker that closes every connection right after taking it is tried ever more rarely.
    static constexpr int steadyConnectionMs = 60000;
    // Also the longest a connection attempt may wait for the broker's answer; the broker calls the
    // publisher gone, and publishes its will, after one and a half of it without a word.
    static constexpr int keepAliveSeconds = 10;
    // How long Stop waits for the readings still buffered and the "offline" to be acknowledged.
    static constexpr int stopGraceMs = 5000;

    // The back-off and the stop's grace run on `factory`'s timers; it must outlive the publisher.
    TMqttPublisher(const TMqttSettings& settings, TComponentFactory& factory);
    TMqttPublisher(const TMqttPublisher&) = delete;
    TMqttPublisher& operator=(const TMqttPublisher&) = delete;
    // Without Stop, the connection is dropped without a word and the broker publishes the will.
    ~TMqttPublisher();

    // Checks the settings (a failure of theirs is final until a new publisher is made with new
    // ones), reads the password file, then connects in the background.
    void Start();
    // Sends what is buffered and "offline", then disconnects; OnStopped comes from the event
    // loop once done, or once stopGraceMs have passed (then the will says "offline"). A
    // publisher that is not connected stops at once, dropping what it buffered.
    void Stop();
    // Buffers the reading and sends it as soon as the broker is there. Ignored unless started.
    void Publish(const TSample& sample);
    // "online" while readings come, "offline" when the session stops or the line is out.
    void SetOnline(bool online);

    bool IsRunning() const;
    // The broker has accepted the connection and it has not been lost since.
    bool IsReachable() const { return phase == TPhase::Connected; }
    TMqttFailure Failure() const { return failure; }
    // The failure in the system's words (TMqttFailureText), never with the password; empty
    // without one.
    QString FailureText() const;
    // Whether the broker would take every topic the publisher makes of `topic` (the state, the
    // availability, and with `discovery` the configs): not empty, no wildcard, within MQTT's
    // length, and no U+0000, control character, noncharacter or lone surrogate.
    static bool IsPublishableTopic(const QString& topic, bool discovery);
    // Readings dropped so far because the buffer was full.
    qint64 DroppedCount() const { return outgoing.Dropped(); }
    // Readings waiting for the broker.
    int BufferedCount() const { return outgoing.Readings(); }
    // Everything waiting to be handed to libmosquitto: the readings and at most one message per
    // retained topic (the availability, the discovery configs), however often the broker came
    // and went.
    int QueuedCount() const { return outgoing.Size(); }

    // Called when IsReachable, Failure or DroppedCount changes: from the event loop, and also
    // from within Start (settings refused) and Publish (a reading dropped). It must not destroy
    // the publisher.
    std::function<void()> OnStatusChanged;
    // Called from the event loop, never from within Stop, when a Stop is done; it may destroy
    // the publisher.
    std::function<void()> OnStopped;

private:
    enum class TPhase { Idle, Refused, Resolving, Connecting, Connected, Waiting, Stopping };

    TMqttFailure CheckSettings() const;
    bool CreateClient(const QByteArray& password);
    void Resolve();
    void ConnectNext();
    void ScheduleRetry();
    void OnRetryTimer();

    // After every call into libmosquitto: acts on what its callbacks noted, then keeps the socket
    // watch and the sending going.
    void Settle();
    void OnConnack(int code);
    void OnRefusal(int code);
    // From now on, for this publisher, the CONNECT of MQTT 3.1.1, asked again at once.
    void SpeakMqtt311();
    void OnAccepted();
    void OnSteady();
    void OnConnectionLost();
    // Whether the connection just lost was the broker refusing MQTT 5; then 3.1.1 is next.
    bool RefusedForItsProtocol();
    void Pump();
    // The availability as it stands now, retained.
    TMqttOutgoing::TMessage Availability() const;
    void FinishStop();
    void DestroyClient();

    void SyncNotifiers();
    void DropNotifiers();
    void OnReadable();
    void OnWritable();
    // Between readings, in steady state, the socket rests (its read notifier off): nothing is
    // left to send, and the broker's acknowledgement of the last reading (or a ping's answer)
    // waits in the socket until the next reading or the misc timer, which read it. Each reading
    // would otherwise wake the loop twice more, for the acknowledgement and for the timer.
    void OnMiscTimer();
    void NoteLoopResult(int rc);

    void SetFailure(TMqttFailure newFailure);
    void Notify();

    static void HandleConnect(mosquitto* client, void* self, int code);
    static void HandleDisconnect(mosquitto* client, void* self, int reason,
                                 const mqtt5__property* properties);
    static void HandlePublish(mosquitto* client, void* self, int mid);

    TMqttSettings settings;
    std::unique_ptr<QObject> context;
    TMqttBackOff backOff;
    std::unique_ptr<TNameLookup> lookup;
    std::unique_ptr<TTimer> stopTimer;
    std::unique_ptr<TTimer> steadyTimer;
    std::unique_ptr<QTimer> miscTimer;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    int watchedSocket = -1;

    mosquitto* client = nullptr;
    // The host name the TLS handshake names; the context's callback reads it while the client
    // lives.
    QByteArray serverName;
    TPhase phase = TPhase::Idle;
    TMqttFailure failure = TMqttFailure::None;
    TMqttAddressRound round;
    // MQTT 5 until a broker says it speaks only 3.1.1.
    bool speaksV5 = true;
    // The last connection the broker took was lost before steadyConnectionMs.
    bool lastConnectionShort = false;

    TMqttOutgoing outgoing{bufferLimit};
    qint64 droppedAtLastReport = 0;
    // The one message handed to libmosquitto and not yet acknowledged.
    int inFlightMid = -1;
    int offlineMid = -1;
    bool online = false;

    // What libmosquitto's callbacks noted, acted on in Settle.
    int connackCode = -1;
    bool connectionLost = false;
    bool refusedByBroker = false;
    // The broker's DISCONNECT said another client took the session.
    bool sessionTakenOver = false;
    // The broker answered the CONNECT that it speaks no MQTT 5.
    bool protocolRefused = false;
    // libmosquitto dropped the connection for an answer it could not read as MQTT.
    bool answerUnreadable = false;
    // OpenSSL refused the broker's certificate in the handshake of this connect.
    bool certificateRefused = false;
};
