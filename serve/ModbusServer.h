#pragma once

#include "platform/ComponentFactory.h"
#include "platform/Timer.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class TServeClient;
class TServedLine;

// The listening socket of the served line and its clients, in the event loop: at most
// `maxClients` at once (one more is closed at once), each closed alone when it misbehaves or
// stays silent for `idleMs`, every request handed to the served line. Says what it refused in
// one line, at most once a minute for each kind of refusal, so that a client that tries again
// and again does not fill the journal.
class TModbusServer {
public:
    static constexpr int maxClients = 8;
    static constexpr int idleMs = 60000;
    // Between two lines of the same refusal; those not said meanwhile are counted in the next.
    static constexpr int refusalLineMs = 60000;

    TModbusServer(TComponentFactory& factory, TServedLine& line);
    TModbusServer(const TModbusServer&) = delete;
    TModbusServer& operator=(const TModbusServer&) = delete;
    ~TModbusServer();

    // Listens on `host` and `port` (0: a free one); false with Problem() when it cannot.
    bool Listen(const QHostAddress& host, quint16 port);
    const QString& Problem() const { return problem; }
    // The address served, with the real port: "tcp://127.0.0.1:5020", "tcp://[::1]:5020".
    QString Url() const;
    int ClientCount() const { return static_cast<int>(clients.size()); }
    // The most any client holds of requests not yet whole, for a look at what a hostile one
    // costs.
    std::size_t MostHeldBytes() const;
    // The listening socket and every client closed at once.
    void Close();

    std::function<void()> OnClientsChanged;
    std::function<void(const QString& line)> OnLine;

private:
    struct TRefusal {
        qint64 saidUs = 0;
        bool said = false;
        int unsaid = 0;
    };

    void Accept();
    void Drop(std::uint64_t id, const QString& reason);
    void CloseIdle();
    void Refuse(const QString& kind, const QString& line);

    TComponentFactory& factory;
    TServedLine& line;
    std::unique_ptr<QTcpServer> listener;
    std::map<std::uint64_t, std::unique_ptr<TServeClient>> clients;
    std::uint64_t nextId = 0;
    std::unique_ptr<TTimer> idleTimer;
    std::map<QString, TRefusal> refusals;
    QString problem;
    // What posted calls hold: gone with the server.
    QObject context;
};
