#include "platform/PortAddress.h"

#include "platform/OutsideText.h"

#include <QHostAddress>

namespace {

const QString& Forms() {
    static const QString text =
        QStringLiteral("адрес пишется как tcp://узел:порт или rtuovertcp://узел:порт");
    return text;
}

// `reason` is a clause without a full stop, which is added here. Both values go into one arg call,
// so a "%2" inside the quoted text is not taken for a placeholder.
[[noreturn]] void Refuse(const QString& text, const QString& reason) {
    throw TException(
        TFailureKind::BadAddress, QStringLiteral("Адрес не понят"),
        QStringLiteral("Адрес %1 не понят: %2.").arg(TOutsideText::Quoted(text), reason));
}

bool IsSchemeChar(QChar c) {
    return (c >= QChar('a') && c <= QChar('z')) || (c >= QChar('A') && c <= QChar('Z')) ||
           (c >= QChar('0') && c <= QChar('9')) || c == QChar('+') || c == QChar('-') ||
           c == QChar('.');
}

bool IsNameChar(QChar c) {
    return (c >= QChar('a') && c <= QChar('z')) || (c >= QChar('A') && c <= QChar('Z')) ||
           (c >= QChar('0') && c <= QChar('9')) || c == QChar('-') || c == QChar('_');
}

// A host name as the resolver takes it: dot-separated labels of letters, digits, '-' and '_'.
bool IsHostName(const QString& host) {
    // split keeps empty parts, so "a..b", ".a" and "a." each give an empty label and are refused.
    const QStringList labels = host.split(QChar('.'));
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63) {
            return false;
        }
        for (const QChar c : label) {
            if (!IsNameChar(c)) {
                return false;
            }
        }
    }
    return host.size() <= 253;
}

bool IsAllDigitsAndDots(const QString& host) {
    for (const QChar c : host) {
        if (!(c.isDigit() || c == QChar('.'))) {
            return false;
        }
    }
    return true;
}

std::uint16_t PortOf(const QString& text, const QString& digits) {
    if (digits.isEmpty()) {
        Refuse(text, QStringLiteral("не указан порт после двоеточия; ") + Forms());
    }
    // toInt alone would accept a sign, as in "+502", so only ASCII digits get through to it.
    for (const QChar c : digits) {
        if (c < QChar('0') || c > QChar('9')) {
            Refuse(
                text,
                QStringLiteral("порт %1 не число от 1 до 65535").arg(TOutsideText::Quoted(digits)));
        }
    }
    bool ok = false;
    // Five digits at most cannot overflow: "00502" gives 502, "65536" fails the range below, and
    // "000502" is not converted, which leaves ok false.
    const int value = digits.size() <= 5 ? digits.toInt(&ok) : 0;
    if (!ok || value < 1 || value > 65535) {
        Refuse(text,
               QStringLiteral("порт %1 не число от 1 до 65535").arg(TOutsideText::Quoted(digits)));
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

QString TPortAddress::AsTyped(const QString& text) {
    return text.trimmed();
}

bool TPortAddress::HasScheme(const QString& text) {
    const qsizetype colon = text.indexOf(QStringLiteral("://"));
    if (colon <= 0) {
        return false;
    }
    const QChar first = text.at(0);
    if (!((first >= QChar('a') && first <= QChar('z')) ||
          (first >= QChar('A') && first <= QChar('Z')))) {
        return false;
    }
    for (qsizetype i = 1; i < colon; ++i) {
        if (!IsSchemeChar(text.at(i))) {
            return false;
        }
    }
    return true;
}

namespace {

TPortAddress::TProtocol ProtocolOf(const QString& text, qsizetype schemeEnd) {
    // Lower-cased for the comparison only: "TCP" passes as tcp, while a refusal quotes the scheme
    // as typed.
    const QString scheme = text.left(schemeEnd).toLower();
    if (scheme == QLatin1String("tcp")) {
        return TPortAddress::TProtocol::ModbusTcp;
    }
    if (scheme != QLatin1String("rtuovertcp")) {
        Refuse(text, QStringLiteral("схема %1 не знакома; ")
                             .arg(TOutsideText::Quoted(text.left(schemeEnd))) +
                         Forms());
    }
    return TPortAddress::TProtocol::RtuOverTcp;
}

// "[v6]:port": the host and the digits after the colon.
void SplitBracketed(const QString& text, const QString& rest, QString& host, QString& digits) {
    const qsizetype close = rest.indexOf(QChar(']'));
    if (close < 0) {
        Refuse(text, QStringLiteral("у адреса IPv6 нет закрывающей скобки"));
    }
    // In "[::1]:502" the bracket closes at 4, so the host is the 3 characters from 1, "::1", and
    // ":502" is left for the port.
    host = rest.mid(1, close - 1);
    QHostAddress ip;
    if (host.isEmpty() || !ip.setAddress(host) || ip.protocol() != QAbstractSocket::IPv6Protocol) {
        Refuse(text, QStringLiteral("%1 в скобках не адрес IPv6").arg(TOutsideText::Quoted(host)));
    }
    const QString after = rest.mid(close + 1);
    if (!after.startsWith(QChar(':'))) {
        Refuse(text, QStringLiteral("не указан порт после адреса; ") + Forms());
    }
    digits = after.mid(1);
}

void CheckHost(const QString& text, const QString& host) {
    if (host.isEmpty()) {
        Refuse(text, QStringLiteral("не указан узел; ") + Forms());
    }
    // The split at the last colon turns "::1:502" into host "::1" and port 502, so a colon still
    // in the host means IPv6 without brackets.
    if (host.contains(QChar(':'))) {
        Refuse(text, QStringLiteral("адрес IPv6 пишется в квадратных скобках: tcp://[::1]:502"));
    }
    if (IsAllDigitsAndDots(host)) {
        // Four parts, always: the resolver would read "10.1" as 10.0.0.1.
        QHostAddress ip;
        if (host.split(QChar('.')).size() != 4 || !ip.setAddress(host) ||
            ip.protocol() != QAbstractSocket::IPv4Protocol) {
            Refuse(text, QStringLiteral("%1 не адрес IPv4").arg(TOutsideText::Quoted(host)));
        }
    } else if (!IsHostName(host)) {
        Refuse(text, QStringLiteral("%1 не имя узла").arg(TOutsideText::Quoted(host)));
    }
}

// "host:port", a name or IPv4: the host and the digits after the last colon.
void SplitPlain(const QString& text, const QString& rest, QString& host, QString& digits) {
    const qsizetype colon = rest.lastIndexOf(QChar(':'));
    if (colon < 0) {
        Refuse(text, QStringLiteral("не указан порт; ") + Forms());
    }
    host = rest.left(colon);
    digits = rest.mid(colon + 1);
    CheckHost(text, host);
}

} // namespace

TPortAddress TPortAddress::Parse(const QString& text) {
    if (!HasScheme(text)) {
        Refuse(text, Forms());
    }
    if (text.size() > longestText) {
        Refuse(text, QStringLiteral("он длиннее %1 символов, которые вмещает строка файла настроек")
                         .arg(longestText));
    }
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    TPortAddress address;
    address.protocol = ProtocolOf(text, schemeEnd);
    const QString rest = text.mid(schemeEnd + 3);
    QString digits;
    if (rest.startsWith(QChar('['))) {
        SplitBracketed(text, rest, address.host, digits);
    } else {
        SplitPlain(text, rest, address.host, digits);
    }
    address.port = PortOf(text, digits);
    return address;
}

QString TPortAddress::Problem(const QString& text) {
    // Asked first, because Parse would refuse a plain "COM3", which is no faulty address but no
    // address at all.
    if (!HasScheme(text)) {
        return QString();
    }
    try {
        Parse(text);
    } catch (const TException& error) {
        return error.Detail();
    }
    return QString();
}
