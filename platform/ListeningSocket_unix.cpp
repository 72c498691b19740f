#include "platform/ListeningSocket.h"

#include <QNetworkInterface>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The address as the system takes it; its size.
socklen_t SocketAddress(const QHostAddress& host, quint16 port, sockaddr_storage& address) {
    address = {};
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        static_assert(sizeof bytes.c == sizeof v6.sin6_addr.s6_addr);
        std::copy(std::begin(bytes.c), std::end(bytes.c), std::begin(v6.sin6_addr.s6_addr));
        v6.sin6_scope_id =
            static_cast<uint32_t>(QNetworkInterface::interfaceIndexFromName(host.scopeId()));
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
    sockaddr_storage address{};
    const socklen_t size = SocketAddress(host, port, address);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = qt_error_string(errno);
        return -1;
    }
    const int on = 1;
    const bool made = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                      (address.ss_family != AF_INET6 ||
                       ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0) &&
                      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
                      ::listen(fd, backlog) == 0;
    if (!made) {
        problem = qt_error_string(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void TListeningSocket::Close(qintptr descriptor) {
    if (descriptor >= 0) {
        ::close(static_cast<int>(descriptor));
    }
}
