/*
 * Asks getaddrinfo for a name, blocking until it answers, and sorts the reply into an outcome. An
 * unlisted error keeps the default Failed and carries the system's text; success copies the
 * addresses out of the list before freeing it.
 */
#include "platform/NameLookup.h"

#include <netdb.h>
#include <sys/socket.h>

TNameLookup::TResult TNameLookup::AskSystem(const QByteArray& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    TResult result;
    switch (error) {
    case 0:
        break;
    case EAI_NONAME:
    case EAI_NODATA:
        result.outcome = TOutcome::NotFound;
        return result;
    case EAI_AGAIN:
        result.outcome = TOutcome::NoAnswer;
        return result;
    default:
        result.systemText = QString::fromLocal8Bit(::gai_strerror(error));
        return result;
    }
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        result.addresses.append(QHostAddress(entry->ai_addr));
    }
    ::freeaddrinfo(found);
    result.outcome = TOutcome::Found;
    return result;
}
