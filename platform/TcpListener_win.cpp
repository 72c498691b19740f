/*
 * Listens on the first address that can be bound and holds one accepted connection at a time, on
 * Winsock. The constructor starts Winsock and the destructor ends it, so each socket call falls
 * between the two. Winsock's error codes become readable text through SocketError, and sockets
 * pass in and out of the handle type through Socket and HandleOf.
 */
#include "platform/TcpListener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

SOCKET Socket(NStream::THandle handle) {
    return static_cast<SOCKET>(handle);
}

// INVALID_SOCKET has all its bits set and comes out as -1, which is NoHandle.
NStream::THandle HandleOf(SOCKET s) {
    return static_cast<NStream::THandle>(s);
}

// Winsock's own text for its error, in the system's language.
QString SocketError(int code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast of a pointer to a pointer. LocalFree below gives it back, and accepts the null that
    // a failure leaves.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The system's texts end in a line break, which trimmed() takes off; a code without a text is
    // shown as its number.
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

TTcpListener::TTcpListener() {
    WSADATA data{};
    // Without it every socket call fails, and Listen says so.
    WSAStartup(MAKEWORD(2, 2), &data);
}

// The sockets go first: WSACleanup balances the constructor's WSAStartup, and after the last one
// in the process no socket call works.
TTcpListener::~TTcpListener() {
    Close();
    if (listenHandle != NStream::NoHandle)
        closesocket(Socket(listenHandle));
    WSACleanup();
}

bool TTcpListener::Listen(const QString& host, int wanted, QString& error) {
    port = wanted;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray node = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    const int rc = getaddrinfo(host.isEmpty() ? nullptr : node.constData(), service.constData(),
                               &hints, &found);
    // On Windows getaddrinfo returns Winsock error codes, so SocketError can put them into words.
    if (rc != 0) {
        error = QStringLiteral("cannot resolve %1: %2").arg(host, SocketError(rc));
        return false;
    }
    int lastError = 0;
    for (addrinfo* a = found; a != nullptr && listenHandle == NStream::NoHandle; a = a->ai_next) {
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
        // Being non-blocking is part of the condition: on a blocking socket, Accept would hold up
        // the loop when nothing is waiting.
        if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0 && listen(s, 4) == 0 &&
            SetNonBlocking(s)) {
            listenHandle = HandleOf(s);
        } else {
            // Read before closesocket, whose own outcome could replace it.
            lastError = WSAGetLastError();
            closesocket(s);
        }
    }
    freeaddrinfo(found);
    if (listenHandle == NStream::NoHandle) {
        error = QStringLiteral("cannot listen on %1:%2: %3")
                    .arg(host)
                    .arg(port)
                    .arg(SocketError(lastError));
        return false;
    }
    // Port 0 asked the system to pick: the bound address tells which number it took.
    sockaddr_storage bound{};
    int size = sizeof bound;
    if (getsockname(Socket(listenHandle), reinterpret_cast<sockaddr*>(&bound), &size) == 0)
        port =
            ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

bool TTcpListener::Accept() {
    const SOCKET s = accept(Socket(listenHandle), nullptr, nullptr);
    // Nothing waiting ends here too, and the connection served goes on.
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
    // Comes after the last step that can fail, so a new socket that is turned away never costs the
    // old connection.
    Close();
    handle = HandleOf(s);
    return true;
}

void TTcpListener::Close() {
    if (handle != NStream::NoHandle)
        closesocket(Socket(handle));
    // Cleared so that a second Close does nothing: Windows may have given the same value to
    // another socket by then.
    handle = NStream::NoHandle;
}
