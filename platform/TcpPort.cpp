/*
 * Carries a link's requests over a TCP connection, framed for Modbus TCP or raw for RTU over TCP.
 * Open only starts the work: a name is resolved, its addresses are raced against each other, and
 * the first handshake to finish becomes `socket`. A write made meanwhile waits in `unsent`; what
 * arrives gathers in `received` and is announced through OnRxChar. `phase` tells how far the
 * connection is and `opened` what the link believes, so a lost connection leaves the port open
 * until the next write connects again. Failures to connect are told later, through OnFailed.
 */
#include "platform/TcpPort.h"

#include "platform/FormatSettings.h"
#include "platform/TcpKeepAlive.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lcTcpPort, "varnel.tcp", QtWarningMsg)

namespace {

TException NotOpen() {
    return TException(TFailureKind::PortGone, QStringLiteral("Порт не открыт"));
}

// At most three significant digits, without trailing zeros: 5000 gives 5, and 1500 gives 1.5 with
// the separator of the settings.
QString Seconds(int milliseconds) {
    QString text = QString::number(milliseconds / 1000.0, 'g', 3);
    text.replace(QChar('.'), TFormatSettings::DecimalSeparator());
    return text;
}

} // namespace

// Each timer is the context of its own connection, so a handler that holds `this` goes away with
// the timer.
TTcpPort::TTcpPort()
    : connectTimer(std::make_unique<QTimer>()), nextAddressTimer(std::make_unique<QTimer>()) {
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(connectTimeoutMs);
    QObject::connect(connectTimer.get(), &QTimer::timeout, connectTimer.get(),
                     [this] { HandleConnectTimeout(); });
    nextAddressTimer->setSingleShot(true);
    nextAddressTimer->setInterval(nextAddressDelayMs);
    QObject::connect(nextAddressTimer.get(), &QTimer::timeout, nextAddressTimer.get(),
                     [this] { TryNextAddress(); });
}

// The callbacks are emptied first, so nothing done while the socket is released can call an owner
// that is itself going away. A report still queued by FailConnect goes with connectTimer, its
// context.
TTcpPort::~TTcpPort() {
    OnFailed = nullptr;
    OnRxChar = nullptr;
    ReleaseSocket();
}

// An address without a host is turned down by Open, not here; the name is kept as given for that
// message.
void TTcpPort::SetPort(const QString& name) {
    if (opened) {
        throw TException(QStringLiteral("Порт открыт"),
                         QStringLiteral("Порт нельзя сменить, пока он открыт."));
    }
    address = TPortAddress::Parse(name);
    portName = name;
}

QString TTcpPort::Where() const {
    // An IPv6 host has colons of its own, so it is bracketed: ::1 with port 502 reads [::1]:502.
    const QString host =
        address.host.contains(QChar(':')) ? QStringLiteral("[%1]").arg(address.host) : address.host;
    return QStringLiteral("%1:%2").arg(host).arg(address.port);
}

// With a single address there is nothing to add to Where(). With three, two of them tried, both
// are listed and the ellipsis stands for the third.
QString TTcpPort::WhereTried() const {
    if (tried.size() + untried.size() < 2) {
        return Where();
    }
    QStringList shown;
    for (const QHostAddress& each : tried) {
        shown.append(each.toString());
    }
    if (!untried.isEmpty()) {
        shown.append(QStringLiteral("…"));
    }
    return QStringLiteral("%1 (адреса %2)").arg(Where(), shown.join(QStringLiteral(", ")));
}

void TTcpPort::Open() {
    if (opened) {
        return;
    }
    if (address.host.isEmpty()) {
        throw TException(TFailureKind::BadAddress, QStringLiteral("Адрес не понят"),
                         QStringLiteral("Адрес «%1» не понят.").arg(portName));
    }
    received.clear();
    // Both are set before Connect, which may fail inside the call: FailConnect then closes the
    // port and marks the failure, and setting them afterwards would undo that.
    opened = true;
    failureUntold = false;
    Connect();
}

void TTcpPort::Connect() {
    // The number marks all that this attempt starts. An answer from the name server or a failure
    // report that carries an older number is ignored.
    ++attempt;
    codec.Reset();
    unsent.clear();
    // One limit for the whole attempt, resolving and racing together; trying a further address
    // does not start it again.
    connectTimer->start();
    qCDebug(lcTcpPort).noquote() << "connecting to" << Where();
    const QHostAddress literal(address.host);
    // A host written as an address needs no name server and races alone. QHostAddress is null for
    // anything else.
    if (!literal.isNull()) {
        StartRace({literal});
        return;
    }
    // Resolved on a thread nothing waits for: the window stays live, and a stop never waits
    // for a name server that does not answer.
    phase = TPhase::Resolving;
    lookup.Start(address.host, [this, forAttempt = attempt](const TNameLookup::TResult& result) {
        HandleResolved(forAttempt, result);
    });
}

void TTcpPort::HandleResolved(std::uint64_t forAttempt, const TNameLookup::TResult& result) {
    // Say attempt 3 asked: its answer is dropped once Connect has moved on to 4, and also once
    // ReleaseSocket has put the phase back to Idle.
    if (forAttempt != attempt || phase != TPhase::Resolving) {
        return;
    }
    switch (result.outcome) {
    case TNameLookup::TOutcome::Found:
        StartRace(result.addresses);
        return;
    case TNameLookup::TOutcome::NotFound:
        FailConnect(TFailureKind::NoSuchDevice,
                    QStringLiteral("Узел «%1» не найден: сервер имён не знает такого имени. "
                                   "Проверьте имя узла в адресе.")
                        .arg(address.host));
        return;
    case TNameLookup::TOutcome::NoAnswer:
        FailConnect(TFailureKind::OpenRefused,
                    QStringLiteral("Сервер имён не ответил на вопрос об узле «%1». Проверьте "
                                   "сеть и сервер имён (DNS) этого компьютера.")
                        .arg(address.host));
        return;
    case TNameLookup::TOutcome::Failed:
        break;
    }
    FailConnect(
        TFailureKind::OpenRefused,
        QStringLiteral("Имя узла «%1» не разрешено: %2.").arg(address.host, result.systemText));
}

void TTcpPort::StartRace(const QList<QHostAddress>& addresses) {
    // Set before TryNextAddress, which does nothing in any other phase.
    phase = TPhase::Racing;
    untried = addresses;
    tried.clear();
    raceFailure.clear();
    raceRefused = false;
    TryNextAddress();
}

// Starts one more handshake without ending those under way. It is called for the first address, by
// the timer when that has not settled the race, and at once when an address fails. So with A, B
// and C, B joins A after nextAddressDelayMs, but if A is refused sooner, B starts right then.
void TTcpPort::TryNextAddress() {
    // Stopped first, so that an address started early by a failure still gets its full delay
    // before the next.
    nextAddressTimer->stop();
    if (phase != TPhase::Racing || untried.isEmpty()) {
        return;
    }
    const QHostAddress next = untried.takeFirst();
    tried.append(next);
    auto* const contender = new QTcpSocket();
    contenders.push_back(contender);
    QObject::connect(contender, &QTcpSocket::connected, contender,
                     [this, contender] { HandleContenderConnected(contender); });
    QObject::connect(contender, &QTcpSocket::errorOccurred, contender,
                     [this, contender](QAbstractSocket::SocketError error) {
                         HandleContenderError(contender, error);
                     });
    // Set going before connectToHost, which may fail within the call and come back here for the
    // next address. That inner call must find the timer already running to stop it, and nothing
    // may follow connectToHost here.
    if (!untried.isEmpty()) {
        nextAddressTimer->start();
    }
    qCDebug(lcTcpPort).noquote() << "trying" << next.toString();
    // Windows may refuse a loopback port inside this call: the handler runs from here.
    contender->connectToHost(next, address.port);
}

void TTcpPort::HandleContenderConnected(QTcpSocket* contender) {
    if (phase != TPhase::Racing) {
        return;
    }
    // The winner: the others' handshakes go.
    std::erase(contenders, contender);
    nextAddressTimer->stop();
    untried.clear();
    QTcpSocket* const winner = contender;
    // Takes the race's handlers off, so that from now on an error on this socket ends the
    // connection instead of counting as a lost handshake.
    QObject::disconnect(winner, nullptr, nullptr, nullptr);
    // Aborts the losers and stops both timers. The winner was taken out of `contenders` above, or
    // it would be aborted with them; the Idle phase this leaves is set to Connected below.
    ReleaseSocket();
    socket = winner;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { HandleReadyRead(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [this](QAbstractSocket::SocketError error) { HandleError(error); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { DropConnection(); });
    phase = TPhase::Connected;
    HandleConnected();
}

void TTcpPort::HandleContenderError(QTcpSocket* contender, QAbstractSocket::SocketError error) {
    if (phase != TPhase::Racing) {
        return;
    }
    // Comes first, while the socket still holds its error text and `tried` and `untried` show the
    // race as it stood.
    NoteRaceFailure(contender, error);
    std::erase(contenders, contender);
    // Handlers off before abort, so its signals do not lead back here; deleteLater, because this
    // runs inside a signal of the same socket.
    QObject::disconnect(contender, nullptr, nullptr, nullptr);
    contender->abort();
    contender->deleteLater();
    if (!untried.isEmpty()) {
        // A failed address hands its turn on at once.
        TryNextAddress();
        return;
    }
    // While others are still in their handshake the race goes on; the last one to fail ends it.
    if (contenders.empty()) {
        FailConnect(raceFailureKind, raceFailure);
    }
}

// Chooses the one reason to tell when several addresses fail. A refusal outranks the rest, since
// it shows a host that answers; otherwise the first failure stays. If A has no route, B refuses
// and C fails in some other way, B's refusal is told.
void TTcpPort::NoteRaceFailure(QTcpSocket* contender, QAbstractSocket::SocketError error) {
    const QString where = WhereTried();
    if (error == QAbstractSocket::ConnectionRefusedError) {
        if (!raceRefused) {
            raceRefused = true;
            raceFailureKind = TFailureKind::OpenRefused;
            raceFailure = QStringLiteral("%1 отказал в соединении: на этом порту никто не "
                                         "слушает. Проверьте номер порта в адресе.")
                              .arg(where);
        }
        return;
    }
    if (raceRefused || !raceFailure.isEmpty()) {
        return;
    }
    raceFailureKind = TFailureKind::OpenRefused;
    raceFailure = error == QAbstractSocket::NetworkError
                      ? QStringLiteral("Нет пути к %1 (%2). Проверьте сеть и адрес.")
                            .arg(where, contender->errorString())
                      : QStringLiteral("%1: %2.").arg(where, contender->errorString());
}

bool TTcpPort::IsConnecting() const {
    // False after a lost connection, though the port is still open: nothing is under way until the
    // next write.
    return opened && (phase == TPhase::Resolving || phase == TPhase::Racing);
}

long long TTcpPort::SocketDescriptor() const {
    return phase == TPhase::Connected ? static_cast<long long>(socket->socketDescriptor()) : -1;
}

void TTcpPort::Close() {
    ReleaseSocket();
    opened = false;
    failureUntold = false;
    codec.Reset();
    received.clear();
    unsent.clear();
}

// Ends whatever is going on, be it lookup, race or connection, and returns the phase to Idle.
// `opened` and `received` are left alone, as DropConnection relies on; Close resets them itself.
void TTcpPort::ReleaseSocket() {
    connectTimer->stop();
    nextAddressTimer->stop();
    lookup.Cancel();
    phase = TPhase::Idle;
    untried.clear();
    // The sockets are moved out of the members before any is touched, so the object already reads
    // as idle while they are aborted.
    std::vector<QTcpSocket*> going = std::exchange(contenders, {});
    if (socket != nullptr) {
        going.push_back(std::exchange(socket, nullptr));
    }
    for (QTcpSocket* const each : going) {
        // abort on a connected socket emits disconnected, which would run DropConnection from in
        // here.
        QObject::disconnect(each, nullptr, nullptr, nullptr);
        each->abort();
        each->deleteLater();
    }
}

void TTcpPort::HandleConnected() {
    // Turned on through Qt first, so that keepalive still runs at the system's pace when Apply is
    // refused.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // A request is one small segment; waiting to join it with the next only delays the answer.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!TTcpKeepAlive::Apply(socket->socketDescriptor())) {
        qCWarning(lcTcpPort) << "keepalive times refused; the system's own apply";
    }
    qCDebug(lcTcpPort).noquote() << "connected to" << Where();
    // The write made while connecting goes out now, and `unsent` is emptied in the same step so it
    // cannot be sent twice.
    if (!unsent.isEmpty()) {
        socket->write(std::exchange(unsent, QByteArray()));
    }
}

void TTcpPort::HandleReadyRead() {
    if (socket == nullptr) {
        return;
    }
    const QByteArray bytes = socket->readAll();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const int size = static_cast<int>(bytes.size());
    // RTU over TCP has no framing to take off: the bytes go to the link as they came, in whatever
    // pieces.
    if (address.protocol == TPortAddress::TProtocol::RtuOverTcp) {
        Deliver(data, size);
        return;
    }
    TMbapCodec::TBytes answer;
    codec.Feed(data, size, answer);
    // Nothing to hand over yet, as after half an answer: the codec keeps that until the rest
    // comes.
    if (!answer.empty()) {
        Deliver(answer.data(), static_cast<int>(answer.size()));
    }
}

// Keeps the oldest bytes when the buffer fills: with room for 10 and 14 arriving, the first 10 are
// added and the last 4 dropped. If none fit, the link is not notified.
void TTcpPort::Deliver(const std::uint8_t* bytes, int count) {
    const int room = std::max(0, receiveLimit - static_cast<int>(received.size()));
    const int taken = std::min(room, count);
    if (taken < count) {
        qCDebug(lcTcpPort) << "dropped" << count - taken << "bytes past the limit";
    }
    received.append(reinterpret_cast<const char*>(bytes), taken);
    if (taken > 0 && OnRxChar) {
        // Called through a copy, so the callback may replace or clear OnRxChar while it runs. It
        // is given all that waits to be read, not just what was added.
        auto notify = OnRxChar;
        notify(static_cast<int>(received.size()));
    }
}

void TTcpPort::HandleError(QAbstractSocket::SocketError /*error*/) {
    // Only the connection made reaches here: a handshake's failure is the race's.
    DropConnection();
}

void TTcpPort::HandleConnectTimeout() {
    if (phase == TPhase::Resolving) {
        FailConnect(TFailureKind::OpenRefused,
                    QStringLiteral("Сервер имён не ответил за %1 с на вопрос об узле «%2». "
                                   "Проверьте сеть и сервер имён (DNS) этого компьютера.")
                        .arg(Seconds(connectTimeoutMs), address.host));
        return;
    }
    // A timeout that comes after the race was settled has nothing left to end.
    if (phase != TPhase::Racing) {
        return;
    }
    FailConnect(TFailureKind::OpenRefused,
                QStringLiteral("%1 не ответил за %2 с. Проверьте, что преобразователь "
                               "включён и в сети.")
                    .arg(WhereTried(), Seconds(connectTimeoutMs)));
}

void TTcpPort::FailConnect(TFailureKind kind, const QString& reason) {
    qCDebug(lcTcpPort).noquote() << "connect failed:" << reason;
    // Close clears failureUntold, so the flag is set after it. Until the report is delivered, Read
    // returns 0, and Write and ClearBuffer return quietly, where a closed port would otherwise
    // throw.
    Close();
    failureUntold = true;
    // Told from the event loop, never from inside Open or Write: Qt may fail a connect before
    // connectToHost returns, and the link must not hear of it inside its own call. A report
    // overtaken by a new connection is dropped.
    const TException failure(kind, QStringLiteral("Соединение не установлено"), reason);
    const std::uint64_t failed = attempt;
    QMetaObject::invokeMethod(
        connectTimer.get(),
        [this, failure, failed] {
            if (failed != attempt || opened) {
                return;
            }
            // Cleared before the callback, which then finds a plain closed port and may open it
            // again.
            failureUntold = false;
            if (OnFailed) {
                auto report = OnFailed;
                report(failure);
            }
        },
        Qt::QueuedConnection);
}

void TTcpPort::DropConnection() {
    // One loss can be told by both an error and a disconnect. The first clears `socket` and takes
    // the handlers off, leaving the second nothing to do.
    if (socket == nullptr) {
        return;
    }
    qCDebug(lcTcpPort).noquote() << "connection ended by" << Where();
    // The port stays open to the link, and what arrived before the end is still read: the next
    // write makes a new connection. Gateways that close an idle connection, or close after
    // each answer, are ridden over so; one that is gone fails that connect, and the link hears
    // of it through OnFailed.
    ReleaseSocket();
    // A half answer cannot be continued on another connection, so the codec starts afresh;
    // `received` is kept.
    codec.Reset();
    unsent.clear();
}

// Never waits: gives what is there, up to `count`, and 0 when there is nothing. With 8 bytes
// waiting and 5 asked for, 5 are copied and 3 stay for the next call.
int TTcpPort::Read(std::uint8_t* buffer, int count) {
    if (!opened) {
        if (failureUntold) {
            return 0;
        }
        throw NotOpen();
    }
    const int taken = std::clamp(count, 0, static_cast<int>(received.size()));
    if (taken > 0) {
        std::memcpy(buffer, received.constData(), static_cast<std::size_t>(taken));
        received.remove(0, taken);
    }
    return taken;
}

int TTcpPort::Write(const std::uint8_t* buffer, int count) {
    if (!opened) {
        // Windows refuses a connect to a closed loopback port inside connectToHost, so inside
        // Open: the link's first write comes after the port closed, before it is told why.
        if (failureUntold) {
            // The bytes are dropped but counted as written; the link learns the reason from the
            // report on its way.
            return count;
        }
        throw NotOpen();
    }
    // Open but idle means the last connection was lost, and this write makes a new one. It has to
    // come before the encoding below, because Connect resets the codec and clears `unsent`.
    if (phase == TPhase::Idle) {
        Connect();
    }
    QByteArray bytes;
    if (address.protocol == TPortAddress::TProtocol::ModbusTcp) {
        const TMbapCodec::TBytes frame = codec.Encode(buffer, count);
        bytes = QByteArray(reinterpret_cast<const char*>(frame.data()),
                           static_cast<qsizetype>(frame.size()));
    } else {
        bytes = QByteArray(reinterpret_cast<const char*>(buffer), count);
    }
    if (phase != TPhase::Connected) {
        // Goes out once the connection is made; a later write replaces it, as a cleared
        // output buffer would.
        unsent = bytes;
        return count;
    }
    // The socket buffers what it accepts, so a short count is a failure and not a full line.
    // Success means only that the bytes were queued.
    if (socket->write(bytes) != bytes.size()) {
        throw TException(TFailureKind::WriteFailed, QStringLiteral("Ошибка записи в порт"));
    }
    // The caller's own count, not the length of the frame sent in its place.
    return count;
}

void TTcpPort::ClearBuffer(bool input, bool output) {
    if (!opened) {
        if (failureUntold) {
            return;
        }
        throw NotOpen();
    }
    // Only what the link has been handed: a Modbus TCP answer half received stays in the codec,
    // or the stream could not be framed again; arrived whole, its stale id drops it.
    if (input) {
        received.clear();
    }
    // Only a write still waiting for the connection can be taken back; bytes already given to the
    // socket are on their way.
    if (output) {
        unsent.clear();
    }
}

// There are no addresses to offer for TCP; both lists are emptied so that no earlier entries stay
// in them.
void TTcpPort::EnumComPorts(QStringList& list, QStringList& descriptions) {
    list.clear();
    descriptions.clear();
}
