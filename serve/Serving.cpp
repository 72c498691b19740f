/*
 * Builds the served line and its Modbus server, joins them to the session's poll and takes them
 * down again. Start checks both texts before making anything, listens, and only then hooks the
 * poll's answers and writes the notice. Stop undoes this in reverse. `server` being set is what
 * marks serving, and the other methods test it.
 */
#include "serve/Serving.h"

#include "serve/ModbusServer.h"
#include "serve/ServeAddress.h"
#include "serve/ServeNotice.h"
#include "serve/ServedLine.h"
#include "session/InstrumentSession.h"
#include "settings/ServeConfig.h"

#include <QHostAddress>
#include <QUrl>

TServing::TServing(TComponentFactory& factory, TInstrumentSession& session, const QString& folder,
                   const QString& program)
    : factory(factory), session(session), program(program),
      notice(std::make_unique<TServeNotice>(folder)) {}

TServing::~TServing() {
    Stop();
}

// Any earlier serving ends first, so a call refused for a bad text leaves nothing served.
bool TServing::Start(const QString& listen, const QString& writes) {
    Stop();
    problem.clear();
    const std::optional<TServeRules::TWrites> rule = TServeRules::ParseWrites(writes);
    if (!rule) {
        problem = QStringLiteral("Доступ не открыт: ключ Writes раздела [Serve] — local, all или "
                                 "none, а не «%1».")
                      .arg(writes);
        return false;
    }
    QString why;
    const std::optional<TServeAddress> address = TServeAddress::Parse(listen, why);
    if (!address) {
        problem = QStringLiteral("Доступ не открыт: %1.").arg(why);
        return false;
    }
    line = std::make_unique<TServedLine>(factory, session, *rule);
    server = std::make_unique<TModbusServer>(factory, *line);
    if (!server->Listen(address->host, address->port)) {
        problem = QStringLiteral("Доступ не открыт: порт %1 не слушается (%2).")
                      .arg(listen, server->Problem());
        // The server was given a reference to the line, so it goes first, here and in Stop.
        server.reset();
        line.reset();
        return false;
    }
    // The public handlers are looked up at each call, so they may be set or replaced after Start.
    server->OnClientsChanged = [this] {
        if (OnClientsChanged) {
            OnClientsChanged();
        }
    };
    server->OnLine = [this](const QString& text) {
        if (OnLine) {
            OnLine(text);
        }
    };
    // The hook uses `line` unchecked: it is set once the line exists, and Stop clears it before
    // the line goes.
    session.OnPollAnswer = [this](const TFrame& answer) { line->TakePollAnswer(answer); };
    Announce();
    return true;
}

// A given `listen` replaces only the address; the write rule still comes from the settings. With
// no address in either place Start is not called, so a serving already running goes on.
bool TServing::StartAsAsked(TConfigController& config, const QString& listen) {
    TServeConfig keys(config);
    const QString asked = listen.isEmpty() ? keys.ReadListen() : listen;
    return asked.isEmpty() || Start(asked, keys.ReadWrites());
}

void TServing::Stop() {
    if (!server) {
        return;
    }
    session.OnPollAnswer = nullptr;
    notice->Remove();
    server.reset();
    line.reset();
}

bool TServing::IsServing() const {
    return server != nullptr;
}

QString TServing::Url() const {
    return server ? server->Url() : QString();
}

int TServing::ClientCount() const {
    return server ? server->ClientCount() : 0;
}

QString TServing::LocalUrl() const {
    const QUrl url(Url());
    const QHostAddress host(url.host());
    if (host == QHostAddress::AnyIPv4) {
        return QStringLiteral("tcp://127.0.0.1:%1").arg(url.port());
    }
    if (host == QHostAddress::AnyIPv6 || host == QHostAddress::Any) {
        return QStringLiteral("tcp://[::1]:%1").arg(url.port());
    }
    return Url();
}

void TServing::Announce() {
    if (server) {
        notice->Write(session.PortName(), LocalUrl(), program);
    }
}
