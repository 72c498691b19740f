#pragma once

#include <QString>

// One serial port however its name is written, so that two programs that name it differently
// are known to hold the same line. On Linux a port is a device file: a link to it
// (/dev/serial/by-id/...) and the device itself are one, and names differ in case as file names
// do. On Windows a port is a COM name, the same in any case, with or without the device folder
// ("\\.\COM10"); nothing is opened to find out, since opening a port can move its lines.
class TPortIdentity {
public:
    // The same text for every name of one port.
    static QString Key(const QString& port);
};
