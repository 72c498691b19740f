#include "platform/PortAddress.h"
#include "platform/OutsideText.h"

#include <gtest/gtest.h>

namespace {

using TProtocol = TPortAddress::TProtocol;

struct TGoodCase {
    const char* text;
    TProtocol protocol;
    const char* host;
    int port;
};

// Every form a bench would type: names, IPv4, bracketed IPv6, the ends of the port's range, a
// scheme in capitals.
const TGoodCase goodCases[] = {
    {"tcp://gateway:502", TProtocol::ModbusTcp, "gateway", 502},
    {"tcp://gw-3.lab.example:502", TProtocol::ModbusTcp, "gw-3.lab.example", 502},
    {"tcp://192.168.1.20:1", TProtocol::ModbusTcp, "192.168.1.20", 1},
    {"tcp://127.0.0.1:65535", TProtocol::ModbusTcp, "127.0.0.1", 65535},
    {"tcp://[::1]:502", TProtocol::ModbusTcp, "::1", 502},
    {"tcp://[fe80::1:2]:1502", TProtocol::ModbusTcp, "fe80::1:2", 1502},
    {"rtuovertcp://converter:4001", TProtocol::RtuOverTcp, "converter", 4001},
    {"rtuovertcp://10.0.0.7:20108", TProtocol::RtuOverTcp, "10.0.0.7", 20108},
    {"TCP://Gateway:502", TProtocol::ModbusTcp, "Gateway", 502},
    {"RtuOverTcp://[2001:db8::7]:4001", TProtocol::RtuOverTcp, "2001:db8::7", 4001},
};

TEST(PortAddress, SoundAddressesGiveTheirProtocolHostAndPort) {
    for (const TGoodCase& c : goodCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        ASSERT_TRUE(TPortAddress::HasScheme(text));
        EXPECT_TRUE(TPortAddress::Problem(text).isEmpty())
            << TPortAddress::Problem(text).toStdString();
        const TPortAddress address = TPortAddress::Parse(text);
        EXPECT_EQ(address.protocol, c.protocol);
        EXPECT_EQ(address.host, QString::fromUtf8(c.host));
        EXPECT_EQ(address.port, c.port);
    }
}

struct TBadCase {
    const char* text;
    // A part of the reason the user reads.
    const char* reason;
};

const TBadCase badCases[] = {
    {"tcp://gateway", "не указан порт"},
    {"tcp://gateway:", "не указан порт"},
    {"tcp://gateway:0", "не число от 1 до 65535"},
    {"tcp://gateway:70000", "не число от 1 до 65535"},
    {"tcp://gateway:abc", "не число от 1 до 65535"},
    {"tcp://gateway:-1", "не число от 1 до 65535"},
    {"tcp://gateway:5 02", "не число от 1 до 65535"},
    {"tcp://gateway:0000000502", "не число от 1 до 65535"},
    {"tcp://:502", "не указан узел"},
    {"tcp://", "не указан порт"},
    {"udp://gateway:502", "схема «udp» не знакома"},
    {"http://gateway:80", "схема «http» не знакома"},
    {"tcp://::1:502", "в квадратных скобках"},
    {"tcp://[::1:502", "нет закрывающей скобки"},
    {"tcp://[::1]", "не указан порт"},
    {"tcp://[gateway]:502", "не адрес IPv6"},
    {"tcp://[127.0.0.1]:502", "не адрес IPv6"},
    {"tcp://300.1.1.1:502", "не адрес IPv4"},
    {"tcp://1.2.3:502", "не адрес IPv4"},
    {"tcp://gate way:502", "не имя узла"},
    {"tcp://gateway/x:502", "не имя узла"},
    {"tcp://user@gateway:502", "не имя узла"},
    {"tcp://gateway..lab:502", "не имя узла"},
};

TEST(PortAddress, AnythingElseWithASchemeIsRefusedQuotingTheText) {
    for (const TBadCase& c : badCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString problem = TPortAddress::Problem(text);
        EXPECT_TRUE(problem.contains(QStringLiteral("«%1»").arg(text))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.reason))) << problem.toStdString();
        try {
            TPortAddress::Parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const TException& error) {
            EXPECT_EQ(error.Kind(), TFailureKind::BadAddress);
            EXPECT_EQ(error.Detail(), problem);
        }
    }
}

// Blanks a paste brings at either end are no part of a port's name, an address's or a serial
// port's: the same rule at both ends, so that a leading blank is no serial device named
// " tcp://…" and a trailing one no port number "502 ".
TEST(PortAddress, AsTypedDropsTheBlanksAtBothEndsAndNothingInside) {
    struct TCase {
        QString typed;
        QString meant;
    };
    const TCase cases[] = {
        {QStringLiteral(" tcp://gateway:502"), QStringLiteral("tcp://gateway:502")},
        {QStringLiteral("tcp://gateway:502 "), QStringLiteral("tcp://gateway:502")},
        {QStringLiteral("\t tcp://gateway:502\r\n"), QStringLiteral("tcp://gateway:502")},
        {QString(QChar(0xA0)) + QStringLiteral("rtuovertcp://[::1]:4001") + QChar(0x3000),
         QStringLiteral("rtuovertcp://[::1]:4001")},
        {QStringLiteral("  /dev/ttyUSB0 "), QStringLiteral("/dev/ttyUSB0")},
        {QStringLiteral("tcp://gate way:502"), QStringLiteral("tcp://gate way:502")},
        {QStringLiteral("   "), QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const QString meant = TPortAddress::AsTyped(c.typed);
        EXPECT_EQ(meant, c.meant);
        EXPECT_EQ(TPortAddress::HasScheme(meant), c.meant.contains(QStringLiteral("://")));
    }
    EXPECT_TRUE(TPortAddress::Problem(TPortAddress::AsTyped(cases[1].typed)).isEmpty());
}

// A text quoted in the refusal is cut to a readable length, its true length said; an address
// longer than a line of the settings file holds is refused as too long, not as one whose port
// the cut took away.
TEST(PortAddress, ALongTextIsQuotedCutWithItsLengthAndTooLongIsSaidAsSuch) {
    struct TCase {
        const char* name;
        QString text;
        const char* reason;
    };
    const QString host(100000, u'a');
    const TCase cases[] = {
        {"a host of 100 000 characters", QStringLiteral("tcp://%1:502").arg(host), "длиннее 2047"},
        {"past the line by one", QStringLiteral("tcp://%1:502").arg(QString(2038, u'a')),
         "длиннее 2047"},
        {"a port number pasted long", QStringLiteral("tcp://gw:%1").arg(QString(1000, u'5')),
         "не число от 1 до 65535"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString problem = TPortAddress::Problem(c.text);
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.reason))) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QStringLiteral("(всего символов: %1)").arg(c.text.size())))
            << problem.toStdString();
        EXPECT_LT(problem.size(), 4 * TOutsideText::shownLimit) << problem.toStdString();
    }
    // At the line's limit it is an address still, judged as any other.
    const QString longest = QStringLiteral("tcp://%1:502").arg(QString(2037, u'a'));
    EXPECT_EQ(longest.size(), TPortAddress::longestText);
    EXPECT_FALSE(TPortAddress::Problem(longest).contains(QStringLiteral("длиннее")));
}

// Serial names and paths are none of the parser's business, whatever they hold.
TEST(PortAddress, SerialNamesHaveNoScheme) {
    for (const char* name : {"", "COM1", "ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI:1",
                             "C:/dev", "://x", "1tcp://x:1", "\\\\.\\COM10", "tcp:/x:1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TPortAddress::HasScheme(QString::fromUtf8(name)));
        EXPECT_TRUE(TPortAddress::Problem(QString::fromUtf8(name)).isEmpty());
    }
}

} // namespace
