#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

// The listening socket of a server that must be its port's only one: where another program
// already listens on the port, on the same address or on every address, opening it fails on
// either system. Linux refuses such a bind by itself, and lets a port whose last connections
// are still closing be listened on again at once (SO_REUSEADDR, as QTcpServer has it). Windows
// lets a program bind an address more specific than one another program holds, or the same one
// with SO_REUSEADDR, unless the socket asks for the port alone (SO_EXCLUSIVEADDRUSE): then no
// other program can listen beside it and take its clients either. One file for each system.
class TListeningSocket {
public:
    // What listen(2) is given: as QTcpServer's own default.
    static constexpr int backlog = 50;

    // The native descriptor of a socket listening on `host` and `port` (0: a free one), to hand
    // to QTcpServer::setSocketDescriptor, which owns it from then on; -1 with `problem` saying
    // why, in the system's own words. An IPv6 address is served for IPv6 alone, as Qt does.
    static qintptr Open(const QHostAddress& host, quint16 port, QString& problem);
    // Closes a descriptor Open gave that no QTcpServer took.
    static void Close(qintptr descriptor);
};
