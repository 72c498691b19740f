/*
 * Turns a typed listening address into a host and port by text rules alone. Parse splits at the
 * last colon, gives the sides to HostOf and PortOf, and reports one message whichever of them
 * fails.
 */
#include "serve/ServeAddress.h"

#include "platform/OutsideText.h"

namespace {

std::optional<quint16> PortOf(const QString& text) {
    // Five characters at most keep the number at 99999 or below, so toInt cannot overflow; 65536
    // gets past this and fails the range test.
    if (text.isEmpty() || text.size() > 5) {
        return std::nullopt;
    }
    // Checked by hand, since toInt would also take a sign, as in +5020.
    for (const QChar digit : text) {
        if (digit < QChar('0') || digit > QChar('9')) {
            return std::nullopt;
        }
    }
    const int value = text.toInt();
    if (value > 65535) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

std::optional<QHostAddress> HostOf(const QString& text) {
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return QHostAddress(QHostAddress::LocalHost);
    }
    const bool bracketed = text.startsWith(QChar('[')) && text.endsWith(QChar(']'));
    const QString literal = bracketed ? text.mid(1, text.size() - 2) : text;
    QHostAddress address;
    if (literal.isEmpty() || !address.setAddress(literal)) {
        return std::nullopt;
    }
    // An IPv6 address is written in brackets, so that its colons are not the port's.
    if ((address.protocol() == QAbstractSocket::IPv6Protocol) != bracketed) {
        return std::nullopt;
    }
    return address;
}

} // namespace

std::optional<TServeAddress> TServeAddress::Parse(const QString& text, QString& problem) {
    const QString trimmed = text.trimmed();
    // The last colon parts the port: [::1]:5020 gives [::1] and 5020. Unbracketed ::1:5020 gives
    // ::1, which HostOf refuses, and :5020 gives an empty host, refused too.
    const qsizetype colon = trimmed.lastIndexOf(QChar(':'));
    const QString portText = colon < 0 ? trimmed : trimmed.mid(colon + 1);
    const std::optional<quint16> port = PortOf(portText);
    std::optional<QHostAddress> host = QHostAddress(QHostAddress::LocalHost);
    if (colon >= 0) {
        host = HostOf(trimmed.left(colon));
    }
    if (!port || !host) {
        problem = QStringLiteral("адрес доступа «%1» не понят: нужен [УЗЕЛ:]ПОРТ, например 5020, "
                                 "127.0.0.1:5020, 0.0.0.0:5020 или [::1]:5020; узел — адрес "
                                 "числами или localhost, порт — от 0 до 65535")
                      .arg(TOutsideText::Escaped(text));
        return std::nullopt;
    }
    TServeAddress address;
    address.host = *host;
    address.port = *port;
    return address;
}
