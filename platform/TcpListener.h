#pragma once

#include "platform/Stream.h"

#include <QString>

// A listening TCP socket and the one connection it serves at a time (a newer one replaces it,
// as a converter's single port does), for a loop of the program's own (NStream). BSD sockets
// in TcpListener_unix.cpp, Winsock in TcpListener_win.cpp.
class TTcpListener {
public:
    TTcpListener();
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // An empty `host` listens on every interface; port 0 takes one the system picks, which
    // Port() tells from then on.
    bool Listen(const QString& host, int port, QString& error);
    // Takes the waiting connection, closing the one before; false when none was waiting.
    bool Accept();
    // Ends the connection served; the listening socket stays.
    void Close();

    NStream::THandle ListenHandle() const { return listenHandle; }
    NStream::THandle Handle() const { return handle; }
    bool IsOpen() const { return handle != NStream::NoHandle; }
    int Port() const { return port; }

private:
    int port = 0;
    NStream::THandle listenHandle = NStream::NoHandle;
    NStream::THandle handle = NStream::NoHandle;
};
