#pragma once

#include <QByteArray>
#include <QList>
#include <array>
#include <cstdint>

// The instrument as the window's tests see it through a scripted port: answers a read of
// registers 0 to 22 with its five values and two range indices, echoes every write and takes
// the range writes over. Frames are built here from the Modbus rules, not from the system's
// command set, so they are an independent check of what the window sends.
class TInstrumentModel {
public:
    std::array<float, 5> values{220.5f, 1.25f, 275.6f, 280.1f, 0.875f};
    int voltIndex = 4;
    int ampIndex = 1;
    // False: the instrument stays silent.
    bool answering = true;
    // False: range writes are echoed but the ranges stay as they are.
    bool followsRanges = true;

    QByteArray Answer(const QByteArray& request);
    QByteArray ReadResponse() const;

    // Bit by bit CRC-16/MODBUS, low byte first on the wire.
    static QByteArray Sealed(QByteArray body);
    static QByteArray ReadRequest();
    static QByteArray WriteRequest(int reg, int value);
    static QByteArray DisplayRequest() { return WriteRequest(40, 3); }
    static QByteArray VoltRequest(int index) { return WriteRequest(42, index); }
    static QByteArray AmpRequest(int index) { return WriteRequest(44, index); }
    // The 23 registers of a read response for the given content.
    static std::array<std::uint16_t, 23> Registers(const std::array<float, 5>& values,
                                                   int voltIndex, int ampIndex);
};
