#pragma once

#include "tools/varnel-sim/SimSystem.h"

#include <QString>

// The simulator's end of a serial device server: a listening TCP socket and the one connection
// it serves at a time (a newer one replaces it, as a converter's single port does). BSD sockets
// in TcpLine_unix.cpp, Winsock in TcpLine_win.cpp.
class TTcpLine {
public:
    // An empty `host` listens on every interface; port 0 takes one the system picks.
    TTcpLine(const QString& host, int port, bool modbusTcp);
    ~TTcpLine();
    TTcpLine(const TTcpLine&) = delete;
    TTcpLine& operator=(const TTcpLine&) = delete;

    bool Listen(QString& error);
    // Takes the waiting connection, closing the one before; false when none was waiting.
    bool Accept();
    // Ends the connection served; the listening socket stays.
    void Close();

    NSimSystem::THandle ListenFd() const { return listenFd; }
    NSimSystem::THandle Fd() const { return fd; }
    bool IsOpen() const { return fd != NSimSystem::NoHandle; }
    // "HOST:PORT" as listened on.
    QString Name() const;
    // What to give the panel as its port: the address of the listening socket.
    QString PortForPanel() const;

private:
    QString host;
    int port;
    bool modbusTcp;
    NSimSystem::THandle listenFd = NSimSystem::NoHandle;
    NSimSystem::THandle fd = NSimSystem::NoHandle;
};
