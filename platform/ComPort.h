#pragma once

#include "platform/SerialPort.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// The serial port component: 8 data bits, no parity, one stop bit, DTR and RTS on, no flow
// control. Events come on the thread that made the port (the GUI thread), from its event loop.
// On Linux it is QSerialPort (ComPort_unix.cpp): the port name is a full device path as the
// port list gives it ("/dev/ttyUSB0", "/dev/serial/by-id/...") or a short name in /dev
// ("ttyUSB0"). On Windows it is the Win32 communications API with a reader thread per open port
// (ComPort_win.cpp): the name is the system's ("COM3", "COM12"), opened as "\\.\" plus the name.
class TComPort : public TSerialPort {
public:
    TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;
    ~TComPort() override;

    void Open() override;
    void Close() override;
    bool Connected() const override;
    int Read(std::uint8_t* buffer, int count) override;
    int Write(const std::uint8_t* buffer, int count) override;
    void ClearBuffer(bool input, bool output) override;
    void SetPort(const QString& name) override;
    QString Port() const override;
    void SetBaudRate(int rate) override;
    int BaudRate() const override;
    void EnumComPorts(QStringList& list, QStringList& descriptions) override;

    // A serial device as the system describes it.
    struct TDevice {
        QString path;
        QString manufacturer;
        QString product;
        QString serialNumber;
    };
    // The devices the system has: Qt's (through udev and sysfs) on Linux; on Windows the
    // registry's SERIALCOMM list, with what SetupAPI knows of each adapter.
    static QList<TDevice> SystemDevices();
    // "FTDI FT232R USB UART, № A50285BI": what the user recognises an adapter by.
    static QString DescriptionOf(const TDevice& device);
    // Each device by its full path, and each link in `byIdFolder` that leads to a device (udev's
    // links; Windows has none, and its folder is empty), in the order this system's users know:
    // on Linux as text without regard to case, on Windows in natural order (COM2 before COM10).
    // `descriptions` runs beside `paths`.
    static void ListPorts(const QList<TDevice>& devices, const QString& byIdFolder,
                          QStringList& paths, QStringList& descriptions);
    // Whether `a` comes before `b` in natural order: runs of digits by their value ("COM2" before
    // "COM10"), the rest as text without regard to case.
    static bool NaturalLess(const QString& a, const QString& b);
    // The serial number in a Windows device instance id ("USB\VID_0403&PID_6001\A50285BI",
    // "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"); empty where the id holds one the system
    // made up (an '&' in the last part) or none.
    static QString SerialOfInstanceId(const QString& instanceId);
    // The folder of udev's links that name adapters by what they are; empty on Windows.
    static QString DeviceLinkFolder();
    // Lists from these in place of the system's; tests give a device tree of their own.
    void SetDeviceSource(std::function<QList<TDevice>()> devices, const QString& byIdFolder);

    // The system's half of the port, in ComPort_unix.cpp or ComPort_win.cpp.
    class TImpl;

private:
    std::unique_ptr<TImpl> impl;
    std::function<QList<TDevice>()> deviceSource;
    QString serialById = DeviceLinkFolder();
};
