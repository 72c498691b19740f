#pragma once

#include "platform/Stream.h"

#include <QString>

// The slave's end of a serial line, served by a loop of the program's own (NStream): the master
// side of a new pseudo-terminal, which the master reaches through a stable symbolic link, or a
// real serial device; raw bytes, 8N1, no flow control. Windows has no pseudo-terminal: there
// `supported` is false, and a program serves TCP (TTcpListener) instead.
class TSlaveLine {
public:
    static const bool supported;

    // An empty `device` means a pseudo-terminal behind `link`.
    TSlaveLine(const QString& link, const QString& device, int baud);
    ~TSlaveLine();
    TSlaveLine(const TSlaveLine&) = delete;
    TSlaveLine& operator=(const TSlaveLine&) = delete;

    // For a pseudo-terminal: a new pair, with the link moved to it in one step.
    bool Open(QString& error);
    // Closes the far end; a pseudo-terminal's peer sees the line hang up.
    void Close();

    bool IsOpen() const { return fd >= 0; }
    bool IsPty() const { return device.isEmpty(); }
    NStream::THandle Handle() const { return fd; }
    // The device behind the line (the pty's slave name, or the device itself).
    const QString& Name() const { return name; }
    // What to give the master as its port.
    QString PortForMaster() const { return IsPty() ? link : device; }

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
