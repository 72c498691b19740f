#pragma once

#include <QString>

// The simulator's end of the serial line: the master side of a pseudo-terminal, reached by the
// panel through a stable symbolic link, or a real serial device.
class TSerialLine {
public:
    // An empty `device` means a pseudo-terminal behind `link`.
    TSerialLine(const QString& link, const QString& device, int baud);
    ~TSerialLine();
    TSerialLine(const TSerialLine&) = delete;
    TSerialLine& operator=(const TSerialLine&) = delete;

    // For a pseudo-terminal: a new pair, with the link moved to it in one step.
    bool Open(QString& error);
    // Closes the far end; a pseudo-terminal's peer sees the line hang up.
    void Close();

    bool IsOpen() const { return fd >= 0; }
    bool IsPty() const { return device.isEmpty(); }
    int Fd() const { return fd; }
    // The device behind the line (the pty's slave name, or the device itself).
    const QString& Name() const { return name; }
    // What to give the panel as its port.
    QString PortForPanel() const { return IsPty() ? link : device; }

private:
    bool OpenPty(QString& error);
    bool OpenDevice(QString& error);
    void RemoveLink();

    QString link;
    QString device;
    int baud;
    int fd = -1;
    // Our own descriptor on the pty's slave side: without it the master reads hang-ups while
    // no one else has the port open.
    int slaveFd = -1;
    QString name;
};
