/*
 * Drops the device folder and the case: "\\.\com10" gives "COM10".
 */
#include "platform/PortIdentity.h"

QString TPortIdentity::Key(const QString& port) {
    const QString device = QStringLiteral("\\\\.\\");
    const QString name = port.startsWith(device) ? port.mid(device.size()) : port;
    return name.toUpper();
}
