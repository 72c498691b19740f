#include "tools/varnel-sim/TcpLine.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET Socket(NSimSystem::THandle handle) {
    return static_cast<SOCKET>(handle);
}

NSimSystem::THandle Handle(SOCKET s) {
    return static_cast<NSimSystem::THandle>(s);
}

// Winsock's own text for its error, in the system's language.
QString SocketError(int code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n > 0 ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed()
                            : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

bool SetNonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

} // namespace

TTcpLine::~TTcpLine() {
    Close();
    if (listenFd != NSimSystem::NoHandle)
        closesocket(Socket(listenFd));
}

bool TTcpLine::Listen(QString& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray node = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(host.isEmpty() ? nullptr : node.constData(), service.constData(),
                               &hints, &found);
    if (rc != 0) {
        error = QStringLiteral("cannot resolve %1: %2").arg(host, SocketError(rc));
        return false;
    }
    int lastError = 0;
    for (addrinfo* a = found; a != nullptr && listenFd == NSimSystem::NoHandle; a = a->ai_next) {
        const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            lastError = WSAGetLastError();
            continue;
        }
        // Windows' SO_REUSEADDR would let a second simulator take the port from the first;
        // exclusive use is what POSIX gives by default.
        const BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on);
        if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && listen(s, 4) == 0 &&
            SetNonBlocking(s)) {
            listenFd = Handle(s);
        } else {
            lastError = WSAGetLastError();
            closesocket(s);
        }
    }
    freeaddrinfo(found);
    if (listenFd == NSimSystem::NoHandle) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(host)
                    .arg(port)
                    .arg(SocketError(lastError));
        return false;
    }
    sockaddr_storage bound{};
    int size = sizeof bound;
    if (getsockname(Socket(listenFd), reinterpret_cast<sockaddr*>(&bound), &size) == 0)
        port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

bool TTcpLine::Accept() {
    const SOCKET s = accept(Socket(listenFd), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return false;
    // A socket accepted from a non-blocking one is non-blocking already; said again, as POSIX's
    // accept4 says it.
    if (!SetNonBlocking(s)) {
        closesocket(s);
        return false;
    }
    const BOOL on = TRUE;
    // An answer is one small segment, or the pieces a split fault times itself.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    Close();
    fd = Handle(s);
    return true;
}

void TTcpLine::Close() {
    if (fd != NSimSystem::NoHandle)
        closesocket(Socket(fd));
    fd = NSimSystem::NoHandle;
}
