#include "platform/ListeningSocket.h"

#include <QNetworkInterface>
#include <algorithm>
#include <iterator>

// windows.h would bring the old winsock.h before winsock2.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

namespace {

// Qt starts Winsock only once a socket of its own is made; the count WSAStartup keeps makes a
// second start harmless, and it lasts as long as the process.
bool StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The address as the system takes it; its size.
int SocketAddress(const QHostAddress& host, quint16 port, sockaddr_storage& address) {
    address = {};
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        static_assert(sizeof bytes.c == sizeof v6.sin6_addr.s6_addr);
        std::copy(std::begin(bytes.c), std::end(bytes.c), std::begin(v6.sin6_addr.s6_addr));
        v6.sin6_scope_id =
            static_cast<ULONG>(QNetworkInterface::interfaceIndexFromName(host.scopeId()));
        return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(host.toIPv4Address());
    return sizeof v4;
}

} // namespace

qintptr TListeningSocket::Open(const QHostAddress& host, quint16 port, QString& problem) {
    if (!StartWinsock()) {
        problem = qt_error_string(WSAGetLastError());
        return -1;
    }
    sockaddr_storage address{};
    const int size = SocketAddress(host, port, address);
    const SOCKET socket = WSASocketW(address.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        problem = qt_error_string(WSAGetLastError());
        return -1;
    }
    const BOOL on = TRUE;
    const auto option = reinterpret_cast<const char*>(&on);
    const bool made = setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, option, sizeof on) == 0 &&
                      (address.ss_family != AF_INET6 ||
                       setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, option, sizeof on) == 0) &&
                      bind(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                      listen(socket, backlog) == 0;
    if (!made) {
        problem = qt_error_string(WSAGetLastError());
        closesocket(socket);
        return -1;
    }
    return static_cast<qintptr>(socket);
}

void TListeningSocket::Close(qintptr descriptor) {
    if (descriptor >= 0) {
        closesocket(static_cast<SOCKET>(descriptor));
    }
}
