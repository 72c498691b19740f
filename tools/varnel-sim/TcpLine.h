#pragma once

#include <QString>

// The simulator's end of a serial device server: a listening TCP socket and the one connection
// it serves at a time (a newer one replaces it, as a converter's single port does).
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

    int ListenFd() const { return listenFd; }
    int Fd() const { return fd; }
    bool IsOpen() const { return fd >= 0; }
    // "HOST:PORT" as listened on.
    QString Name() const;
    // What to give the panel as its port: the address of the listening socket.
    QString PortForPanel() const;

private:
    QString host;
    int port;
    bool modbusTcp;
    int listenFd = -1;
    int fd = -1;
};
