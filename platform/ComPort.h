#pragma once

#include "platform/SerialPort.h"

#include <QList>
#include <QSerialPort>
#include <functional>

class QSocketNotifier;

// The serial port component over QSerialPort: 8 data bits, no parity, one stop bit, DTR and RTS
// on, no flow control. The port name is a full device path as the port list gives it
// ("/dev/ttyUSB0", "/dev/serial/by-id/...") or a short name in /dev ("ttyUSB0"). Events come on
// the GUI thread from the event loop.
class TComPort : public TSerialPort {
public:
    TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;
    ~TComPort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return port.isOpen(); }
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetPort(const QString& name) override;
    QString Port() const override { return portName; }
    void SetBaudRate(int rate) override;
    int BaudRate() const override { return baudRate; }
    void EnumComPorts(QStringList& list, QStringList& descriptions) override;

    // A serial device as the system describes it.
    struct TDevice {
        QString path;
        QString manufacturer;
        QString product;
        QString serialNumber;
    };
    // The devices Qt finds (through udev and sysfs).
    static QList<TDevice> SystemDevices();
    // "FTDI FT232R USB UART, № A50285BI": what the user recognises an adapter by.
    static QString DescriptionOf(const TDevice& device);
    // Each device by its full path, and each link in `byIdFolder` that leads to a device, sorted
    // as text without regard to case; `descriptions` runs beside `paths`.
    static void ListPorts(const QList<TDevice>& devices, const QString& byIdFolder,
                          QStringList& paths, QStringList& descriptions);
    // Lists from these in place of the system's; tests give a device tree of their own.
    void SetDeviceSource(std::function<QList<TDevice>()> devices, const QString& byIdFolder);

private:
    void HandleReadyRead();
    void HandleError(QSerialPort::SerialPortError error);
    // Closes a port whose device is gone, unless a call of ours is inside Qt right now.
    void DropVanishedPort();
    // A hang-up on the open port's descriptor is the device going away, whether or not Qt
    // reports it: Qt 6.4 calls it a read error, Qt 6.8 says nothing.
    void WatchForHangUp();
    void HandleHangUpWatch();
    void StopHangUpWatch();
    void ClosePort();
    // Writes what the driver takes at once, when Qt holds nothing queued; returns the count.
    int WriteDirect(const std::uint8_t* buffer, int count);

    QSerialPort port;
    QString portName = QStringLiteral("COM1");
    int baudRate = 9600;
    // Set while Read, Write or ClearBuffer is inside QSerialPort.
    bool busy = false;
    bool vanished = false;
    // A duplicate of the port's descriptor, so the watch never meets Qt's own notifier on it.
    int watchedHandle = -1;
    // A child of the port; it may be stopped from inside its own signal, so it goes with
    // deleteLater, or with the port.
    QSocketNotifier* hangUpWatch = nullptr;
    std::function<QList<TDevice>()> deviceSource;
    QString serialById = QStringLiteral("/dev/serial/by-id");
};
