#include "tools/varnel-sim/TcpLine.h"

namespace {

QString Bracketed(const QString& host) {
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

TTcpLine::TTcpLine(const QString& h, int p, bool m) : host(h), wantedPort(p), modbusTcp(m) {}

QString TTcpLine::Name() const {
    return Bracketed(host.isEmpty() ? QStringLiteral("0.0.0.0") : host) + QLatin1Char(':') +
           QString::number(Port());
}

QString TTcpLine::PortForPanel() const {
    return (modbusTcp ? QStringLiteral("tcp://") : QStringLiteral("rtuovertcp://")) +
           Bracketed(host.isEmpty() ? QStringLiteral("127.0.0.1") : host) + QLatin1Char(':') +
           QString::number(Port());
}
