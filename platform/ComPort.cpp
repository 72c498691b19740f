#include "platform/ComPort.h"

#include "platform/ComPortImpl.h"

#include <utility>

TComPort::TComPort() : impl(TImpl::Make(*this)) {}

TComPort::~TComPort() = default;

void TComPort::Open() {
    impl->Open();
}

void TComPort::Close() {
    impl->Close();
}

bool TComPort::Connected() const {
    return impl->Connected();
}

int TComPort::Read(std::uint8_t* buffer, int count) {
    return impl->Read(buffer, count);
}

int TComPort::Write(const std::uint8_t* buffer, int count) {
    return impl->Write(buffer, count);
}

void TComPort::ClearBuffer(bool input, bool output) {
    impl->ClearBuffer(input, output);
}

void TComPort::SetPort(const QString& name) {
    impl->SetPort(name);
}

QString TComPort::Port() const {
    return impl->Port();
}

void TComPort::SetBaudRate(int rate) {
    impl->SetBaudRate(rate);
}

int TComPort::BaudRate() const {
    return impl->BaudRate();
}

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

namespace {

// The digits of a number starting at `from`, without its leading zeros: [first, end).
std::pair<qsizetype, qsizetype> DigitRun(const QString& text, qsizetype from) {
    qsizetype first = from;
    while (first < text.size() && text[first] == u'0') {
        ++first;
    }
    qsizetype end = first;
    while (end < text.size() && text[end].isDigit()) {
        ++end;
    }
    return {first, end};
}

// Compares the numbers whose digits are these runs: the longer is the larger, else digit by digit.
int CompareNumbers(const QString& a, std::pair<qsizetype, qsizetype> runA, const QString& b,
                   std::pair<qsizetype, qsizetype> runB) {
    const qsizetype lengthA = runA.second - runA.first;
    const qsizetype lengthB = runB.second - runB.first;
    if (lengthA != lengthB) {
        return lengthA < lengthB ? -1 : 1;
    }
    return QStringView(a)
        .sliced(runA.first, lengthA)
        .compare(QStringView(b).sliced(runB.first, lengthB));
}

} // namespace

bool TComPort::NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        int order = 0;
        if (a[i].isDigit() && b[j].isDigit()) {
            const auto runA = DigitRun(a, i);
            const auto runB = DigitRun(b, j);
            order = CompareNumbers(a, runA, b, runB);
            i = runA.second;
            j = runB.second;
        } else {
            order = QStringView(a).sliced(i, 1).compare(QStringView(b).sliced(j, 1),
                                                        Qt::CaseInsensitive);
            ++i;
            ++j;
        }
        if (order != 0) {
            return order < 0;
        }
    }
    if (a.size() - i != b.size() - j) {
        return a.size() - i < b.size() - j;
    }
    // Equal in natural order ("COM02", "com2"): as text, so that the order is a strict one.
    const int text = QString::compare(a, b, Qt::CaseInsensitive);
    return text != 0 ? text < 0 : a < b;
}

QString TComPort::SerialOfInstanceId(const QString& instanceId) {
    const QStringList parts = instanceId.split(QChar('\\'));
    if (parts.size() < 3) {
        return QString();
    }
    const QString bus = parts[0].toUpper();
    if (bus == QStringLiteral("USB")) {
        // An '&' marks a number Windows made up for an adapter that has none of its own.
        const QString& serial = parts[2];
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
