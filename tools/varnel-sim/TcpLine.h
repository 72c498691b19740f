#pragma once

#include "platform/TcpListener.h"

#include <QString>

// The simulator's end of a serial device server: the platform's listening socket, with the
// address it was told and what it says of it.
class TTcpLine : public TTcpListener {
public:
    // An empty `host` listens on every interface; port 0 takes one the system picks.
    TTcpLine(const QString& host, int port, bool modbusTcp);

    bool Open(QString& error) { return Listen(host, wantedPort, error); }
    // "HOST:PORT" as listened on.
    QString Name() const;
    // What to give the panel as its port: the address of the listening socket.
    QString PortForPanel() const;

private:
    QString host;
    int wantedPort;
    bool modbusTcp;
};
