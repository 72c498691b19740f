#include "platform/NameLookup.h"

#include <QUrl>
#include <netdb.h>
#include <sys/socket.h>

TNameLookup::TResult TNameLookup::Resolve(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The name as the resolver takes it: an international one in its ASCII form.
    const QByteArray name = QUrl::toAce(host);
    TResult result;
    if (name.isEmpty()) {
        result.outcome = TOutcome::NotFound;
        return result;
    }
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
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
        result.outcome = TOutcome::Failed;
        result.systemText = QString::fromLocal8Bit(::gai_strerror(error));
        return result;
    }
    QList<QHostAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const QHostAddress address(entry->ai_addr);
        if (!address.isNull()) {
            addresses.append(address);
        }
    }
    ::freeaddrinfo(found);
    result.addresses = Interleaved(addresses);
    result.outcome = result.addresses.isEmpty() ? TOutcome::NotFound : TOutcome::Found;
    return result;
}
