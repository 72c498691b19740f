#pragma once

#include "platform/Exception.h"

#include <QString>

// Why a serial port would not open, told as the user can act on it. The component's own message
// names the failure; the detail says what the system refused and what the user can do.
class TPortFailure {
public:
    enum class TReason {
        // The user may not open the device: not in the group that owns it.
        AccessRefused,
        // Nothing is there: the adapter is unplugged, or the name is wrong or empty.
        NoSuchDevice,
        // Another program holds the port.
        InUse,
        // The file is there but is no serial device.
        NotSerial,
        // Any other refusal; the detail quotes what the system said.
        Other,
    };

    // The device a port name opens. On Linux a short name ("ttyUSB0") lives in /dev, a path is
    // itself; on Windows a name ("COM12") is opened as "\\.\COM12", which COM10 and above need.
    static QString DevicePath(const QString& port);

    // The reason an open refused with this system error gives: errno on Linux, GetLastError's
    // code on Windows.
    static TReason ReasonOfOpenError(long systemError);

    // Finds out why opening `port` failed, once the port component was refused: `lockRefused`
    // when Qt's refusal was a permission error, which on Linux is also how Qt reports another
    // program's lock. Looks at the file first and opens it only where the component already
    // did. On Windows the device is opened once more and the system's answer is the reason.
    static TReason Diagnose(const QString& port, bool lockRefused);

    // The error a refused open raises. `systemText` is what the system said, for Other.
    static TException Error(TReason reason, const QString& port,
                            const QString& systemText = QString());

    // The group the device belongs to, which the user must join; "dialout" when unknown. Empty
    // on Windows, where a port belongs to no group.
    static QString OwningGroup(const QString& port);

private:
    // What differs between systems in the texts of Error, each system's file.
    // The port as the user knows it: the device's path on Linux, "COM6" on Windows.
    static QString ShownName(const QString& port);
    // What to do about a refused right, after the sentence that says so.
    static QString AccessAdvice(const QString& port);
    // Why a port is held, as a clause after "занят другой программой"; empty where it is plain.
    static QString InUseClause();
};
