#pragma once

#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <QString>
#include <cstdint>

// A port given as a network address: an instrument behind a serial device server. Two forms:
// "tcp://HOST:PORT", a Modbus gateway (the MBAP header, no CRC on the wire), and
// "rtuovertcp://HOST:PORT", a transparent converter (the RTU frame as on the line). HOST is a
// name, an IPv4 address or an IPv6 address in brackets; PORT is 1 to 65535. Anything without a
// scheme is a serial port's name, and is none of this class's business.
class TPortAddress {
public:
    enum class TProtocol { ModbusTcp, RtuOverTcp };

    TProtocol protocol = TProtocol::ModbusTcp;
    // Without the brackets of an IPv6 address.
    QString host;
    std::uint16_t port = 0;

    // The longest port name a line of the settings file holds whole, and so the longest address.
    static constexpr int longestText = TIniFile::MaxValueLength;

    // A port's name as the user meant it, an address's or a serial port's: the white space a
    // paste brings at either end is no part of any.
    static QString AsTyped(const QString& text);
    // Whether `text` begins with a scheme ("letters://"), so that it is meant as an address.
    static bool HasScheme(const QString& text);
    // The address `text` gives, or a failure of kind BadAddress whose detail quotes the text and
    // says what is wrong with it. Pure: nothing is resolved.
    static TPortAddress Parse(const QString& text);
    // Empty when `text` is no address or a sound one; otherwise what Parse would say is wrong.
    static QString Problem(const QString& text);
};
