#include "platform/ComPort.h"

QString TComPort::DescriptionOf(const TDevice& device) {
    QString text = device.product.trimmed();
    const QString maker = device.manufacturer.trimmed();
    // udev and Windows' drivers often repeat the maker at the start of the product's name.
    if (!maker.isEmpty() && !text.startsWith(maker, Qt::CaseInsensitive)) {
        text = text.isEmpty() ? maker : maker + QChar(' ') + text;
    }
    const QString serial = device.serialNumber.trimmed();
    if (!serial.isEmpty()) {
        text += (text.isEmpty() ? QStringLiteral("№ ") : QStringLiteral(", № ")) + serial;
    }
    return text;
}

void TComPort::SetDeviceSource(std::function<QList<TDevice>()> devices, const QString& byIdFolder) {
    deviceSource = std::move(devices);
    serialById = byIdFolder;
}

void TComPort::EnumComPorts(QStringList& list, QStringList& descriptions) {
    QStringList paths;
    QStringList texts;
    ListPorts(deviceSource ? deviceSource() : SystemDevices(), serialById, paths, texts);
    list = paths;
    descriptions = texts;
}

bool TComPort::NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Leading zeros count for nothing; then the longer run is the larger number.
            while (i < a.size() && a[i] == u'0') {
                ++i;
            }
            while (j < b.size() && b[j] == u'0') {
                ++j;
            }
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit()) {
                ++endA;
            }
            while (endB < b.size() && b[endB].isDigit()) {
                ++endB;
            }
            if (endA - i != endB - j) {
                return endA - i < endB - j;
            }
            const int digits =
                QStringView(a).sliced(i, endA - i).compare(QStringView(b).sliced(j, endB - j));
            if (digits != 0) {
                return digits < 0;
            }
            i = endA;
            j = endB;
            continue;
        }
        const int letters =
            QStringView(a).sliced(i, 1).compare(QStringView(b).sliced(j, 1), Qt::CaseInsensitive);
        if (letters != 0) {
            return letters < 0;
        }
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) {
        return a.size() - i < b.size() - j;
    }
    // Equal in natural order ("COM02", "com2"): as text, so that the order is a strict one.
    return QString::compare(a, b, Qt::CaseInsensitive) < 0 ||
           (QString::compare(a, b, Qt::CaseInsensitive) == 0 && a < b);
}

QString TComPort::SerialOfInstanceId(const QString& instanceId) {
    const QStringList parts = instanceId.split(QChar('\\'));
    if (parts.size() < 3) {
        return QString();
    }
    const QString bus = parts[0].toUpper();
    if (bus == QStringLiteral("USB")) {
        // An '&' marks a number Windows made up for an adapter that has none of its own.
        const QString serial = parts[2];
        return serial.contains(QChar('&')) ? QString() : serial;
    }
    if (bus == QStringLiteral("FTDIBUS")) {
        // FTDI's driver names its devices VID_xxxx+PID_xxxx+SERIAL, with a letter for the
        // chip's channel after the serial number.
        const QStringList fields = parts[1].split(QChar('+'));
        if (fields.size() < 3 || fields[2].size() < 2) {
            return QString();
        }
        return fields[2].chopped(1);
    }
    return QString();
}
