/*
 * Listens on the first address that can be bound, then holds one accepted connection at a time for
 * a loop that polls ListenHandle and Handle. Listen must succeed before Accept has anything to
 * take from. Both sockets are non-blocking and closed on exec, and both belong to this object,
 * which closes them at its end.
 */
#include "platform/TcpListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// The setting holds for the whole process and outlives this object.
TTcpListener::TTcpListener() {
    // A peer that goes away mid-answer must not end the program: the write fails instead.
    signal(SIGPIPE, SIG_IGN);
}

TTcpListener::~TTcpListener() {
    Close();
    if (listenHandle >= 0)
        ::close(static_cast<int>(listenHandle));
}

bool TTcpListener::Listen(const QString& host, int wanted, QString& error) {
    port = wanted;
    addrinfo hints{};
    // AF_UNSPEC lets IPv4 and IPv6 addresses both be tried; AI_PASSIVE turns the null node of an
    // empty host into the wildcard address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray node = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(host.isEmpty() ? nullptr : node.constData(), service.constData(),
                               &hints, &found);
    if (rc != 0) {
        error =
            QStringLiteral("cannot resolve %1: %2").arg(host, QString::fromUtf8(gai_strerror(rc)));
        return false;
    }
    int lastErrno = 0;
    for (addrinfo* a = found; a != nullptr && listenHandle < 0; a = a->ai_next) {
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0)
            continue;
        const int on = 1;
        // Lets a restarted program bind the port while connections of the last run are still in
        // TIME_WAIT.
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(s, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s, 4) == 0) {
            listenHandle = s;
        } else {
            // Kept before ::close, which may change errno.
            lastErrno = errno;
            ::close(s);
        }
    }
    freeaddrinfo(found);
    if (listenHandle < 0) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(host)
                    .arg(port)
                    .arg(QString::fromUtf8(std::strerror(lastErrno)));
        return false;
    }
    // For port 0 the bound address is the only place that tells the number picked. The family
    // decides which of the two layouts holds it.
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (getsockname(static_cast<int>(listenHandle), reinterpret_cast<sockaddr*>(&bound), &size) ==
        0)
        port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

bool TTcpListener::Accept() {
    const int s =
        ::accept4(static_cast<int>(listenHandle), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Nothing waiting and a failed accept end alike, with the connection served left as it was.
    if (s < 0)
        return false;
    const int on = 1;
    // An answer is one small segment, or the pieces a split fault times itself.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The old connection is closed only once a new one is in hand.
    Close();
    handle = s;
    return true;
}

void TTcpListener::Close() {
    if (handle >= 0)
        ::close(static_cast<int>(handle));
    handle = NStream::NoHandle;
}
