#include "publish/MqttPublisher.h"

#include "platform/NameLookup.h"
#include "platform/NamedFile.h"
#include "publish/MqttFailureText.h"
#include "publish/MqttPasswordFile.h"
#include "publish/MqttPayload.h"
#include "publish/MqttTls.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <mosquitto.h>
#include <mqtt_protocol.h>

// The threshold is warning, so the qCDebug lines about connecting and retrying stay silent unless
// logging rules switch this category on.
Q_LOGGING_CATEGORY(lcMqtt, "varnel.mqtt", QtWarningMsg)

namespace {

// libmosquitto's global set-up, once per process, before the first client.
void InitLibrary() {
    // A local static is initialised at the first call only, and C++ makes other threads wait for
    // it, so later clients skip the set-up.
    static const int done = mosquitto_lib_init();
    Q_UNUSED(done);
}

// The CONNACK codes of a refusal, MQTT 3.1.1's and MQTT 5's.
constexpr int connackBadProtocol = 1;
constexpr int connackBadCredentials = 4;
constexpr int connackNotAuthorized = 5;

bool IsBadCredentials(int code) {
    return code == connackBadCredentials || code == MQTT_RC_BAD_USERNAME_OR_PASSWORD;
}

bool IsNotAuthorized(int code) {
    return code == connackNotAuthorized || code == MQTT_RC_NOT_AUTHORIZED;
}

// A topic the broker would take: no wildcard, within MQTT's length, and valid UTF-8 without
// U+0000, control characters or noncharacters, which Mosquitto answers by dropping the client.
// A QString can hold a lone surrogate, which has no UTF-8 at all.
bool IsPublishableBytes(const QByteArray& topic) {
    return !topic.isEmpty() &&
           mosquitto_validate_utf8(topic.constData(), static_cast<int>(topic.size())) ==
               MOSQ_ERR_SUCCESS &&
           mosquitto_pub_topic_check2(topic.constData(), static_cast<size_t>(topic.size())) ==
               MOSQ_ERR_SUCCESS;
}
constexpr int qualityOfService = 1;

} // namespace

TMqttPublisher::TMqttPublisher(const TMqttSettings& _settings, TComponentFactory& factory)
    : settings(_settings), context(std::make_unique<QObject>()),
      backOff(factory, [this] { OnRetryTimer(); }), lookup(std::make_unique<TNameLookup>()),
      stopTimer(factory.CreateTimer()), steadyTimer(factory.CreateTimer()),
      miscTimer(std::make_unique<QTimer>()) {
    steadyTimer->SetInterval(steadyConnectionMs);
    steadyTimer->OnTimer = [this] { OnSteady(); };
    stopTimer->SetInterval(stopGraceMs);
    stopTimer->OnTimer = [this] {
        qCDebug(lcMqtt) << "stop: not acknowledged in time, dropping the connection";
        FinishStop();
    };
    // libmosquitto's keepalive, and its wait for the broker's answer, count in whole seconds.
    // Each reading does the timer's work and starts it again, so while readings come a second
    // apart it never fires: its interval is longer than the poll's.
    miscTimer->setInterval(1500);
    QObject::connect(miscTimer.get(), &QTimer::timeout, context.get(), [this] { OnMiscTimer(); });
}

TMqttPublisher::~TMqttPublisher() {
    DropNotifiers();
    DestroyClient();
}

bool TMqttPublisher::IsPublishableTopic(const QString& topic, bool discovery) {
    if (topic.isEmpty() || !topic.isValidUtf16()) {
        return false;
    }
    std::vector<QByteArray> topics{TMqttPayload::StateTopic(topic),
                                   TMqttPayload::AvailabilityTopic(topic)};
    if (discovery) {
        for (const TMqttPayload::TMessage& config : TMqttPayload::Discovery(topic)) {
            topics.push_back(config.topic);
        }
    }
    return std::all_of(topics.begin(), topics.end(), IsPublishableBytes);
}

// Stopping counts as running, so a Start during a stop does nothing. Refused does not count, so a
// later Start checks the settings again.
bool TMqttPublisher::IsRunning() const {
    return phase != TPhase::Idle && phase != TPhase::Refused;
}

// ---- Starting ----

TMqttFailure TMqttPublisher::CheckSettings() const {
    if (settings.host.trimmed().isEmpty()) {
        return TMqttFailure::NoHost;
    }
    if (settings.port < 1 || settings.port > 65535) {
        return TMqttFailure::BadPort;
    }
    if (!IsPublishableTopic(settings.topic, settings.discovery)) {
        return TMqttFailure::BadTopic;
    }
    if (!settings.caFile.isEmpty() &&
        TNamedFile::Kind(settings.caFile, TNamedFile::certificateLimit) !=
            TNamedFile::TKind::Regular) {
        return TMqttFailure::CaFileMissing;
    }
    return TMqttFailure::None;
}

void TMqttPublisher::Start() {
    if (IsRunning()) {
        return;
    }
    TMqttFailure problem = CheckSettings();
    TMqttPasswordFile::TResult password;
    if (problem == TMqttFailure::None && !settings.passwordFile.isEmpty()) {
        password = TMqttPasswordFile::Read(settings.passwordFile);
        if (password.problem == TMqttPasswordFile::TProblem::Unreadable) {
            problem = TMqttFailure::PasswordFileUnreadable;
        } else if (password.problem == TMqttPasswordFile::TProblem::Exposed) {
            problem = TMqttFailure::PasswordFileExposed;
        }
    }
    if (problem == TMqttFailure::None && !CreateClient(password.password)) {
        problem = settings.caFile.isEmpty() ? TMqttFailure::BadTopic : TMqttFailure::CaFileMissing;
    }
    password.password.fill('\0');
    if (problem != TMqttFailure::None) {
        // The owner tells the user (the recorder's line, the window's title): said here too, it
        // would be said twice.
        qCDebug(lcMqtt).noquote() << "not started:" << TMqttFailureText::Text(problem, settings);
        phase = TPhase::Refused;
        SetFailure(problem);
        return;
    }
    backOff.Restart();
    Resolve();
}

bool TMqttPublisher::CreateClient(const QByteArray& password) {
    InitLibrary();
    // A session the broker keeps (clean session off) under an id that is the same at every
    // start: by MQTT 3.1.1 only then may a QoS 1 message the broker had not acknowledged be sent
    // again after a reconnect, and libmosquitto does so before anything newer.
    client = mosquitto_new(
        TMqttPayload::ClientId(settings.topic, QSysInfo::machineHostName()).constData(), false,
        this);
    if (client == nullptr) {
        return false;
    }
    // MQTT 5, for the one thing 3.1.1 cannot say: that the broker closed the connection because
    // another client connected with our id (a DISCONNECT with "session taken over"), which is
    // otherwise a plain loss. A broker that speaks only 3.1.1 refuses the CONNECT, and the
    // publisher asks again in 3.1.1 (OnRefusal, or OnConnectionLost where libmosquitto cannot
    // read that refusal).
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION,
                         speaksV5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // One message on the wire at a time: after a broker restart at most the one unacknowledged
    // message arrives twice, and nothing overtakes anything.
    mosquitto_max_inflight_messages_set(client, 1);
    mosquitto_connect_callback_set(client, &HandleConnect);
    mosquitto_disconnect_v5_callback_set(client, &HandleDisconnect);
    mosquitto_publish_callback_set(client, &HandlePublish);
    mosquitto_log_callback_set(client, [](mosquitto*, void*, int level, const char* text) {
        if (level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING | MOSQ_LOG_NOTICE)) {
            qCDebug(lcMqtt) << "libmosquitto:" << text;
        }
    });
    const QByteArray offline = TMqttPayload::OfflineWord();
    int rc = mosquitto_will_set(client, TMqttPayload::AvailabilityTopic(settings.topic).constData(),
                                static_cast<int>(offline.size()), offline.constData(),
                                qualityOfService, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings.user.isEmpty()) {
        rc = mosquitto_username_pw_set(client, settings.user.toUtf8().constData(),
                                       settings.passwordFile.isEmpty() ? nullptr
                                                                       : password.constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && !settings.caFile.isEmpty() &&
        !TMqttTls::SetUp(client, settings.host, settings.caFile, serverName, &certificateRefused)) {
        rc = MOSQ_ERR_TLS;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        DestroyClient();
        return false;
    }
    return true;
}

void TMqttPublisher::Resolve() {
    phase = TPhase::Resolving;
    // On a thread nothing waits for: a name server that does not answer holds up no stop.
    lookup->Start(settings.host.trimmed(), [this](const TNameLookup::TResult& result) {
        round.Begin(result.addresses);
        if (result.outcome != TNameLookup::TOutcome::Found || result.addresses.isEmpty()) {
            qCDebug(lcMqtt).noquote()
                << "resolve" << settings.host << "failed:" << static_cast<int>(result.outcome)
                << result.systemText;
            SetFailure(TMqttFailure::HostNotFound);
            ScheduleRetry();
            return;
        }
        ConnectNext();
    });
}

// Each address of the name in turn, then the back-off.
void TMqttPublisher::ConnectNext() {
    QByteArray address;
    while (round.Next(address)) {
        DropNotifiers();
        connackCode = -1;
        connectionLost = false;
        refusedByBroker = false;
        sessionTakenOver = false;
        protocolRefused = false;
        answerUnreadable = false;
        certificateRefused = false;
        const int rc =
            mosquitto_connect_async(client, address.constData(), settings.port, keepAliveSeconds);
        qCDebug(lcMqtt).noquote() << "connect" << address << settings.port << "->"
                                  << mosquitto_strerror(rc);
        if (rc == MOSQ_ERR_SUCCESS) {
            phase = TPhase::Connecting;
            miscTimer->start();
            SyncNotifiers();
            return;
        }
        round.NoteFailure(rc == MOSQ_ERR_TLS ? TMqttFailure::TlsFailed : TMqttFailure::Unreachable);
    }
    if (const TMqttFailure outcome = round.Outcome(failure); outcome != TMqttFailure::None) {
        SetFailure(outcome);
    }
    round.Forget();
    ScheduleRetry();
}

void TMqttPublisher::ScheduleRetry() {
    DropNotifiers();
    miscTimer->stop();
    phase = TPhase::Waiting;
    const int waitMs = backOff.Schedule();
    qCDebug(lcMqtt) << "next try in" << waitMs << "ms";
}

void TMqttPublisher::OnRetryTimer() {
    if (phase == TPhase::Waiting) {
        Resolve();
    }
}

// ---- What libmosquitto reports ----

void TMqttPublisher::HandleConnect(mosquitto* /*client*/, void* self, int code) {
    static_cast<TMqttPublisher*>(self)->connackCode = code;
}

void TMqttPublisher::HandleDisconnect(mosquitto* /*client*/, void* self, int reason,
                                      const mqtt5__property* /*properties*/) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    publisher->connectionLost = true;
    // For a lost socket libmosquitto passes its own error numbers, all far below the reason
    // codes of a broker's DISCONNECT.
    if (reason == MQTT_RC_SESSION_TAKEN_OVER) {
        publisher->sessionTakenOver = true;
    }
    if (reason == MOSQ_ERR_MALFORMED_PACKET || reason == MOSQ_ERR_PROTOCOL) {
        publisher->answerUnreadable = true;
    }
}

void TMqttPublisher::HandlePublish(mosquitto* /*client*/, void* self, int mid) {
    auto* publisher = static_cast<TMqttPublisher*>(self);
    // An acknowledgement of any other message id leaves the queue waiting.
    if (mid == publisher->inFlightMid) {
        publisher->inFlightMid = -1;
    }
}

void TMqttPublisher::Settle() {
    if (client == nullptr) {
        return;
    }
    // The CONNACK is handled before the loss, since a refusal and the closing of the socket can
    // both be noted in one read. In the other order OnConnectionLost would not yet know of the
    // refusal and would go on to the next address. The code is cleared before it is acted on, so
    // it counts once.
    if (connackCode >= 0) {
        const int code = connackCode;
        connackCode = -1;
        OnConnack(code);
    }
    // A closed socket counts as a loss even if no disconnect was noted. Waiting and Resolving are
    // left out because no connection is expected then; otherwise each call would schedule yet
    // another retry.
    if (connectionLost ||
        (mosquitto_socket(client) < 0 && phase != TPhase::Waiting && phase != TPhase::Resolving)) {
        connectionLost = false;
        OnConnectionLost();
        return;
    }
    // offlineMid is cleared so that the disconnect is asked for once. The end of the connection is
    // then noted in connectionLost, and OnConnectionLost finishes the stop.
    if (phase == TPhase::Stopping && inFlightMid < 0 && offlineMid >= 0) {
        // The "offline" is acknowledged: a clean disconnect, so the will stays unsaid.
        offlineMid = -1;
        mosquitto_disconnect(client);
    }
    Pump();
    SyncNotifiers();
}

void TMqttPublisher::OnConnack(int code) {
    if (code != 0) {
        OnRefusal(code);
        return;
    }
    OnAccepted();
}

void TMqttPublisher::OnRefusal(int code) {
    if (speaksV5 && (code == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || code == connackBadProtocol)) {
        // A broker of MQTT 3.1.1 only: the same address again at once, in its protocol; the
        // session's takeover then shows as a plain loss.
        qCDebug(lcMqtt) << "the broker speaks no MQTT 5, asking again in 3.1.1";
        SpeakMqtt311();
        return;
    }
    refusedByBroker = true;
    // Mosquitto answers a wrong password with "not authorised" (5), not with 4.
    const bool credentials =
        IsBadCredentials(code) || (IsNotAuthorized(code) && !settings.user.isEmpty());
    SetFailure(credentials             ? TMqttFailure::BadCredentials
               : IsNotAuthorized(code) ? TMqttFailure::NotAuthorized
                                       : TMqttFailure::Unreachable);
    qCDebug(lcMqtt) << "refused by the broker, code" << code;
}

void TMqttPublisher::SpeakMqtt311() {
    speaksV5 = false;
    protocolRefused = true;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
}

void TMqttPublisher::OnAccepted() {
    qCDebug(lcMqtt).noquote() << "connected to" << settings.host << settings.port << "with"
                              << outgoing.Readings() << "readings buffered";
    if (outgoing.Dropped() > droppedAtLastReport) {
        qCWarning(lcMqtt) << outgoing.Dropped() - droppedAtLastReport
                          << "readings dropped while the broker was away";
        droppedAtLastReport = outgoing.Dropped();
    }
    if (phase == TPhase::Connecting) {
        phase = TPhase::Connected;
    }
    round.Forget();
    // The back-off goes on growing until this connection has stayed up a while.
    steadyTimer->SetEnabled(false);
    steadyTimer->SetEnabled(true);
    if (!lastConnectionShort) {
        failure = TMqttFailure::None;
    } else if (failure != TMqttFailure::SessionTakenOver) {
        // Taken and dropped again: once is a broker that restarted, twice is a broker that
        // will not keep us. Said once, until a connection lasts.
        SetFailure(TMqttFailure::ClosesAtOnce);
    }
    // Home Assistant may have restarted with the broker: its configs go again, before anything.
    outgoing.PushFront(Availability());
    if (settings.discovery) {
        const std::vector<TMqttPayload::TMessage> configs = TMqttPayload::Discovery(settings.topic);
        for (auto it = configs.rbegin(); it != configs.rend(); ++it) {
            outgoing.PushFront({it->topic, it->payload, true, false});
        }
    }
    Notify();
}

void TMqttPublisher::OnSteady() {
    steadyTimer->SetEnabled(false);
    if (phase != TPhase::Connected) {
        return;
    }
    qCDebug(lcMqtt) << "connection steady: the back-off starts again from" << TMqttBackOff::firstMs
                    << "ms";
    backOff.Restart();
    lastConnectionShort = false;
    if (failure == TMqttFailure::ClosesAtOnce || failure == TMqttFailure::SessionTakenOver) {
        SetFailure(TMqttFailure::None);
    }
}

bool TMqttPublisher::RefusedForItsProtocol() {
    // A broker of 3.1.1 only refuses MQTT 5 with a CONNACK of 3.1.1, without MQTT 5's
    // property list. libmosquitto 2.0.11 (Debian 12) reports that refusal; 2.0.21 (Debian 13)
    // fails to read that CONNACK, reports no CONNACK at all and drops the connection as a
    // malformed packet. Nothing else comes before a CONNACK, so an unreadable answer to an MQTT 5
    // CONNECT is that refusal, and 3.1.1 is asked at once there too; a broker that is merely
    // broken then fails in 3.1.1 as it would have in 5.
    if (speaksV5 && answerUnreadable && !protocolRefused) {
        qCDebug(lcMqtt) << "the broker's answer is no CONNACK of MQTT 5, asking again in 3.1.1";
        SpeakMqtt311();
    }
    return protocolRefused;
}

void TMqttPublisher::OnConnectionLost() {
    DropNotifiers();
    miscTimer->stop();
    const bool wasSteady = !steadyTimer->Enabled();
    steadyTimer->SetEnabled(false);
    if (phase == TPhase::Stopping) {
        FinishStop();
        return;
    }
    const bool wasConnected = phase == TPhase::Connected;
    qCDebug(lcMqtt) << (wasConnected ? "connection lost" : "connection failed")
                    << (sessionTakenOver ? "(session taken over)" : "");
    if (wasConnected) {
        phase = TPhase::Waiting;
        const bool repeated = lastConnectionShort;
        // A session taken over is taken back at the next try, and taken again: no connection
        // after it counts as the broker being back until one lasts.
        lastConnectionShort = !wasSteady || sessionTakenOver;
        if (sessionTakenOver) {
            SetFailure(TMqttFailure::SessionTakenOver);
        } else if (!repeated || (failure != TMqttFailure::ClosesAtOnce &&
                                 failure != TMqttFailure::SessionTakenOver)) {
            SetFailure(TMqttFailure::Unreachable);
        }
        Notify();
        ScheduleRetry();
        return;
    }
    if (RefusedForItsProtocol()) {
        protocolRefused = false;
        round.Again();
        ConnectNext();
        return;
    }
    if (refusedByBroker) {
        // What the broker said is told already.
        round.Forget();
        ScheduleRetry();
        return;
    }
    round.NoteFailure(certificateRefused ? TMqttFailure::TlsFailed : TMqttFailure::Unreachable);
    ConnectNext();
}

// ---- Sending ----

void TMqttPublisher::Publish(const TSample& sample) {
    if (!IsRunning() || phase == TPhase::Stopping) {
        return;
    }
    if (!outgoing.Push(
            {TMqttPayload::StateTopic(settings.topic), TMqttPayload::State(sample), false, true})) {
        if (outgoing.Dropped() == droppedAtLastReport + 1) {
            qCWarning(lcMqtt) << "buffer of" << bufferLimit << "readings full: dropping the oldest";
        }
        Notify();
    }
    if (miscTimer->isActive()) {
        OnMiscTimer();
        miscTimer->start();
        return;
    }
    Pump();
    SyncNotifiers();
}

void TMqttPublisher::SetOnline(bool _online) {
    if (online == _online) {
        return;
    }
    online = _online;
    if (!IsRunning() || phase == TPhase::Stopping) {
        return;
    }
    outgoing.Push(Availability());
    Pump();
    SyncNotifiers();
}

TMqttOutgoing::TMessage TMqttPublisher::Availability() const {
    return {TMqttPayload::AvailabilityTopic(settings.topic),
            online ? TMqttPayload::OnlineWord() : TMqttPayload::OfflineWord(), true, false};
}

// Hands the oldest message to libmosquitto once the one before is acknowledged.
void TMqttPublisher::Pump() {
    if ((phase != TPhase::Connected && phase != TPhase::Stopping) || inFlightMid >= 0 ||
        outgoing.IsEmpty()) {
        return;
    }
    const TMqttOutgoing::TMessage& item = outgoing.Front();
    int mid = -1;
    const int rc = mosquitto_publish(client, &mid, item.topic.constData(),
                                     static_cast<int>(item.payload.size()),
                                     item.payload.constData(), qualityOfService, item.retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        qCDebug(lcMqtt) << "publish refused:" << mosquitto_strerror(rc);
        return;
    }
    inFlightMid = mid;
    if (phase == TPhase::Stopping && outgoing.Size() == 1) {
        offlineMid = mid;
    }
    outgoing.PopFront();
}

// ---- Stopping ----

void TMqttPublisher::Stop() {
    lookup->Cancel();
    backOff.Cancel();
    if (phase == TPhase::Connected) {
        phase = TPhase::Stopping;
        online = false;
        outgoing.Push(Availability());
        stopTimer->SetEnabled(true);
        Pump();
        SyncNotifiers();
        return;
    }
    if (phase != TPhase::Stopping) {
        FinishStop();
    }
}

void TMqttPublisher::FinishStop() {
    stopTimer->SetEnabled(false);
    steadyTimer->SetEnabled(false);
    backOff.Cancel();
    miscTimer->stop();
    DropNotifiers();
    // A connection still open is dropped without a word: the broker publishes the will.
    DestroyClient();
    if (outgoing.Readings() > 0) {
        qCWarning(lcMqtt) << outgoing.Readings() << "readings not delivered at the stop";
    }
    outgoing.Clear();
    inFlightMid = -1;
    offlineMid = -1;
    const bool wasRefused = phase == TPhase::Refused;
    phase = TPhase::Idle;
    if (!wasRefused) {
        SetFailure(TMqttFailure::None);
    }
    QTimer::singleShot(0, context.get(), [this] {
        if (OnStopped) {
            OnStopped();
        }
    });
}

void TMqttPublisher::DestroyClient() {
    if (client != nullptr) {
        mosquitto_destroy(client);
        client = nullptr;
    }
}

// ---- The socket in the event loop ----

void TMqttPublisher::SyncNotifiers() {
    const int socket = client != nullptr ? mosquitto_socket(client) : -1;
    if (socket != watchedSocket) {
        DropNotifiers();
    }
    if (socket < 0) {
        return;
    }
    if (readNotifier == nullptr) {
        watchedSocket = socket;
        readNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, context.get());
        QObject::connect(readNotifier, &QSocketNotifier::activated, context.get(),
                         [this] { OnReadable(); });
        writeNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, context.get());
        QObject::connect(writeNotifier, &QSocketNotifier::activated, context.get(),
                         [this] { OnWritable(); });
    }
    writeNotifier->setEnabled(mosquitto_want_write(client));
    // Anything else — connecting, a backlog, "offline" at the stop — is read as it comes.
    readNotifier->setEnabled(phase != TPhase::Connected || !outgoing.IsEmpty());
}

// Disabled at once, deleted from the event loop: this may run inside a notifier's own signal.
void TMqttPublisher::DropNotifiers() {
    for (QSocketNotifier** notifier : {&readNotifier, &writeNotifier}) {
        if (*notifier != nullptr) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    watchedSocket = -1;
}

void TMqttPublisher::OnReadable() {
    if (client != nullptr) {
        NoteLoopResult(mosquitto_loop_read(client, 1));
        Settle();
    }
}

void TMqttPublisher::OnWritable() {
    if (client != nullptr) {
        NoteLoopResult(mosquitto_loop_write(client, 1));
        Settle();
    }
}

// A handshake that fails says so; any other loss shows as the broker being unreachable.
void TMqttPublisher::NoteLoopResult(int rc) {
    if (rc == MOSQ_ERR_TLS) {
        if (phase == TPhase::Connecting) {
            round.NoteFailure(TMqttFailure::TlsFailed);
        } else {
            SetFailure(TMqttFailure::TlsFailed);
        }
    }
}

void TMqttPublisher::OnMiscTimer() {
    if (client != nullptr) {
        mosquitto_loop_misc(client);
        // A read that finds nothing costs one call, so the timer reads whether or not the
        // notifier is on: on Windows a notifier learns of data or of the broker's close from a
        // message the system posts once (WSAAsyncSelect), and under wine one was seen never to
        // come while the notifier stayed on, where Linux's poll says it at every turn; the
        // broker's word or close then waits at most this timer's interval. Without a socket
        // there is nothing to read, and libmosquitto would report the missing connection as a
        // fresh loss.
        if (readNotifier != nullptr) {
            NoteLoopResult(mosquitto_loop_read(client, 1));
        }
        Settle();
    }
}

// ---- Status ----

void TMqttPublisher::SetFailure(TMqttFailure newFailure) {
    // An unchanged failure is not announced again, so a long outage with the same cause does not
    // call OnStatusChanged at each retry.
    if (failure == newFailure) {
        return;
    }
    failure = newFailure;
    if (failure != TMqttFailure::None) {
        qCDebug(lcMqtt).noquote() << FailureText();
    }
    Notify();
}

void TMqttPublisher::Notify() {
    if (OnStatusChanged) {
        OnStatusChanged();
    }
}

QString TMqttPublisher::FailureText() const {
    return TMqttFailureText::Text(failure, settings);
}
