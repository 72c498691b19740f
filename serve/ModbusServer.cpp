/*
 * Accepts TCP connections on one port, keeps a client object for each under a growing number, and
 * passes their requests to the served line. After Listen the event loop drives the rest: Accept
 * for new connections, Drop when a client ends, CloseIdle from a timer that runs while there are
 * clients. Drop takes a client out of the map at once but leaves its destruction to a posted call,
 * since it can be running inside that very client.
 */
#include "serve/ModbusServer.h"

#include "platform/ListeningSocket.h"
#include "serve/ServeClient.h"
#include "serve/ServedLine.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <utility>

namespace {
constexpr qint64 usPerMs = 1000;
} // namespace

TModbusServer::TModbusServer(TComponentFactory& factory, TServedLine& line)
    : factory(factory), line(line), idleTimer(factory.CreateTimer()) {
    idleTimer->SetEnabled(false);
    // A silent client is closed within a quarter of its idle time after it.
    idleTimer->SetInterval(idleMs / 4);
    idleTimer->OnTimer = [this] { CloseIdle(); };
}

// The owner may be going away too, so its callbacks are cleared before Close, which would
// otherwise call OnClientsChanged.
TModbusServer::~TModbusServer() {
    idleTimer->OnTimer = nullptr;
    OnClientsChanged = nullptr;
    OnLine = nullptr;
    Close();
}

bool TModbusServer::Listen(const QHostAddress& host, quint16 port) {
    // The port is this program's alone, on either system: never shared with another listener.
    const qintptr descriptor = TListeningSocket::Open(host, port, problem);
    if (descriptor < 0) {
        return false;
    }
    listener = std::make_unique<QTcpServer>();
    QObject::connect(listener.get(), &QTcpServer::newConnection, listener.get(),
                     [this] { Accept(); });
    // Until this succeeds the descriptor belongs to this method, so the failure path closes it by
    // hand, after reading the error text from the listener about to be reset.
    if (!listener->setSocketDescriptor(descriptor)) {
        problem = listener->errorString();
        TListeningSocket::Close(descriptor);
        listener.reset();
        return false;
    }
    return true;
}

QString TModbusServer::Url() const {
    if (!listener) {
        return QString();
    }
    const QHostAddress address = listener->serverAddress();
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("tcp://%1:%2").arg(host).arg(listener->serverPort());
}

std::size_t TModbusServer::MostHeldBytes() const {
    std::size_t most = 0;
    for (const auto& [id, client] : clients) {
        most = std::max(most, client->HeldBytes());
    }
    return most;
}

void TModbusServer::Accept() {
    // One signal can stand for several connections, so the queue is drained. The listener is
    // tested each round because OnClientsChanged may call Close, which resets it.
    while (listener && listener->hasPendingConnections()) {
        QTcpSocket* socket = listener->nextPendingConnection();
        if (socket == nullptr) {
            return;
        }
        // The socket is the client's from here on: nothing of it is the listener's child.
        socket->setParent(nullptr);
        // Wrapped before the limit is checked, so that a ninth client has a Peer to name and its
        // destructor aborts the socket on `continue`.
        auto client = std::make_unique<TServeClient>(socket, factory);
        if (ClientCount() >= maxClients) {
            Refuse(QStringLiteral("limit"), QStringLiteral("Клиент %1 не принят: клиентов уже %2")
                                                .arg(client->Peer())
                                                .arg(maxClients));
            continue;
        }
        const std::uint64_t id = ++nextId;
        const bool loopback = client->IsLoopback();
        client->OnAnswerAtOnce = [this, loopback](const TMbapCodec::TAdu& request,
                                                  TServeClient::TBytes& answer) {
            return line.AnswerAtOnce(request, loopback, answer);
        };
        client->OnRequest = [this, loopback](const TMbapCodec::TAdu& request,
                                             TServeClient::TReply reply) {
            line.Handle(request, loopback, std::move(reply));
        };
        client->OnClosed = [this, id](const QString& reason) { Drop(id, reason); };
        clients.emplace(id, std::move(client));
        idleTimer->SetEnabled(true);
        if (OnClientsChanged) {
            OnClientsChanged();
        }
    }
}

void TModbusServer::Drop(std::uint64_t id, const QString& reason) {
    const auto found = clients.find(id);
    if (found == clients.end()) {
        return;
    }
    if (!reason.isEmpty()) {
        Refuse(reason, QStringLiteral("Клиент %1 закрыт: %2").arg(found->second->Peer(), reason));
    }
    // Called from the client's own socket signal: it goes once that has returned.
    std::shared_ptr<TServeClient> going(found->second.release());
    clients.erase(found);
    // The posted call does nothing but hold the last reference; the client is destroyed when that
    // call is discarded.
    factory.Post(&context, [going] {});
    if (clients.empty()) {
        idleTimer->SetEnabled(false);
    }
    if (OnClientsChanged) {
        OnClientsChanged();
    }
}

void TModbusServer::CloseIdle() {
    const qint64 now = factory.NowUs();
    // Ids are gathered first, since Drop erases from the map being walked. With 60000 ms allowed
    // and a check every 15000 ms, a silent client goes after 60 to 75 s.
    std::vector<std::uint64_t> idle;
    for (const auto& [id, client] : clients) {
        if (now - client->LastActivityUs() >= qint64{idleMs} * usPerMs) {
            idle.push_back(id);
        }
    }
    for (const std::uint64_t id : idle) {
        clients.at(id)->Close();
        Drop(id, QStringLiteral("молчал %1 с").arg(idleMs / 1000));
    }
}

void TModbusServer::Refuse(const QString& kind, const QString& text) {
    TRefusal& refusal = refusals[kind];
    const qint64 now = factory.NowUs();
    // The first refusal of a kind is said and those in the next 60 s are counted. Refusals at 0,
    // 10, 20, 30 and 70 s give a line at 0 s, then one at 70 s that adds a count of 3.
    if (refusal.said && now - refusal.saidUs < qint64{refusalLineMs} * usPerMs) {
        ++refusal.unsaid;
        return;
    }
    const int unsaid = std::exchange(refusal.unsaid, 0);
    refusal.said = true;
    refusal.saidUs = now;
    if (OnLine) {
        OnLine(unsaid > 0 ? QStringLiteral("%1 (и ещё таких: %2)").arg(text).arg(unsaid) : text);
    }
}

void TModbusServer::Close() {
    if (listener) {
        QObject::disconnect(listener.get(), nullptr, nullptr, nullptr);
        listener->close();
        listener.reset();
    }
    idleTimer->SetEnabled(false);
    const bool hadClients = !clients.empty();
    // Each client's socket is aborted and released with it.
    clients.clear();
    if (hadClients && OnClientsChanged) {
        OnClientsChanged();
    }
}
