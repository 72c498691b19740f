#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

// Where the served line listens, as the user writes it: "[HOST:]PORT", HOST an IPv4 address,
// an IPv6 address in brackets or "localhost", PORT 0 to 65535 (0: a free one). Without a host
// it is 127.0.0.1: the lab's network, 0.0.0.0 or [::] is served only where it is written. Pure:
// nothing is resolved, so a name that might hang a start never is.
class TServeAddress {
public:
    QHostAddress host{QHostAddress::LocalHost};
    quint16 port = 0;

    // The address `text` gives, or none with `problem` saying what is wrong with it.
    static std::optional<TServeAddress> Parse(const QString& text, QString& problem);
};
