#pragma once

#include "platform/ComponentFactory.h"

#include <QString>
#include <functional>
#include <memory>

class TConfigController;
class TInstrumentSession;
class TModbusServer;
class TServeNotice;
class TServedLine;

// A program's serving of the line its session holds, what the recorder and the panel share: the
// served line and its server while [Serve] or --serve asks for it, and the notice in the
// program's folder that tells this machine's panels where to connect. Made for the life of the
// session it serves, and gone before it.
class TServing {
public:
    // `folder`: the program's (its profile's) folder; `program`: its name for the notice.
    TServing(TComponentFactory& factory, TInstrumentSession& session, const QString& folder,
             const QString& program);
    TServing(const TServing&) = delete;
    TServing& operator=(const TServing&) = delete;
    ~TServing();

    // Serves on `listen` ("[HOST:]PORT") with the write rule `writes` ("local", "all", "none").
    // False when either is no such text or the port cannot be listened on; Problem() says why,
    // as a sentence of its own.
    bool Start(const QString& listen, const QString& writes);
    // Serves where [Serve] Listen of `config` says, or `listen` in its place when given; true
    // also when neither asks for it.
    bool StartAsAsked(TConfigController& config, const QString& listen = QString());
    // The listening port and every client closed at once, the notice gone.
    void Stop();
    bool IsServing() const;
    // The address served, with the real port: "tcp://127.0.0.1:5020".
    QString Url() const;
    int ClientCount() const;
    const QString& Problem() const { return problem; }
    // Tells this machine that the session's port is served here: at every connect, since the
    // port may be another than the last.
    void Announce();

    TModbusServer* Server() const { return server.get(); }

    // The number of clients changed.
    std::function<void()> OnClientsChanged;
    // A refusal or a client closed, in one line for the recorder to say.
    std::function<void(const QString& line)> OnLine;

private:
    // The address this machine's panels connect to: the loopback one of a listener on every
    // address.
    QString LocalUrl() const;

    TComponentFactory& factory;
    TInstrumentSession& session;
    QString program;
    std::unique_ptr<TServedLine> line;
    std::unique_ptr<TModbusServer> server;
    std::unique_ptr<TServeNotice> notice;
    QString problem;
};
