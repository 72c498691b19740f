#include "tools/varnel-sim/TcpLine.h"

TTcpLine::TTcpLine(const QString& h, int p, bool m) : host(h), port(p), modbusTcp(m) {}

QString TTcpLine::Name() const {
    const QString h = host.isEmpty() ? QStringLiteral("0.0.0.0") : host;
    return (h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']') : h) +
           QLatin1Char(':') + QString::number(port);
}

QString TTcpLine::PortForPanel() const {
    const QString h = host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
    return (modbusTcp ? QStringLiteral("tcp://") : QStringLiteral("rtuovertcp://")) +
           (h.contains(QLatin1Char(':')) ? QLatin1Char('[') + h + QLatin1Char(']') : h) +
           QLatin1Char(':') + QString::number(port);
}
