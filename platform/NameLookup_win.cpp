#include "platform/NameLookup.h"

#include <winsock2.h>

#include <ws2tcpip.h>

namespace {

// Winsock serves no call before WSAStartup; Qt starts it only with its first socket, and a
// lookup may come first. Started once for the program and never cleaned up: a lookup's thread
// may outlive every owner.
bool StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

} // namespace

TNameLookup::TResult TNameLookup::AskSystem(const QByteArray& name) {
    TResult result;
    if (!StartWinsock()) {
        result.systemText = QStringLiteral("Winsock не запущен");
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    switch (const int error = ::getaddrinfo(name.constData(), nullptr, &hints, &found)) {
    case 0:
        break;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        result.outcome = TOutcome::NotFound;
        return result;
    case WSATRY_AGAIN:
        result.outcome = TOutcome::NoAnswer;
        return result;
    default:
        result.systemText = QStringLiteral("ошибка %1").arg(error);
        return result;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        result.addresses.append(QHostAddress(entry->ai_addr));
    }
    ::freeaddrinfo(found);
    result.outcome = TOutcome::Found;
    return result;
}
