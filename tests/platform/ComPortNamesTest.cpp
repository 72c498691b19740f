#include "platform/ComPort.h"

#include <gtest/gtest.h>
#include <vector>

// The plain functions beside the port: the natural order Windows' port list is sorted in, and
// the serial number an adapter's instance id carries. They run on every system.
namespace {

TEST(ComPortNamesTest, NaturalOrderComparesDigitRunsByValue) {
    struct TCase {
        const char* a;
        const char* b;
        bool aFirst;
    };
    const std::vector<TCase> cases{
        {"COM2", "COM10", true},     {"COM10", "COM2", false},
        {"COM1", "COM1", false},     {"COM9", "COM10", true},
        {"com3", "COM4", true},      {"COM4", "com3", false},
        {"COM", "COM1", true},       {"COM1", "COM", false},
        {"COM02", "COM10", true},    {"COM007", "COM7", true},
        {"COM7", "COM007", false},   {"A2B10", "A2B9", false},
        {"COM256", "COM1000", true}, {"LPT1", "COM1", false},
        {"", "COM1", true},          {"COM99999999999999999999", "COM100000000000000000000", true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TComPort::NaturalLess(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.aFirst)
            << c.a << " / " << c.b;
    }
    // A strict order even among names equal in value ("COM7", "COM007", "com7"): sorting with it
    // never depends on where each started.
    const QStringList names{QStringLiteral("com7"), QStringLiteral("COM007"),
                            QStringLiteral("COM7")};
    for (const QString& a : names) {
        EXPECT_FALSE(TComPort::NaturalLess(a, a)) << a.toStdString();
        for (const QString& b : names) {
            EXPECT_FALSE(a != b && TComPort::NaturalLess(a, b) && TComPort::NaturalLess(b, a))
                << a.toStdString() << " / " << b.toStdString();
        }
    }
}

TEST(ComPortNamesTest, TheSerialNumberComesFromTheAdaptersInstanceId) {
    struct TCase {
        const char* id;
        const char* serial;
    };
    const std::vector<TCase> cases{
        {"USB\\VID_0403&PID_6001\\A50285BI", "A50285BI"},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "A50285BI"},
        // A number Windows made up for a CH340 or a PL2303 without one of its own.
        {"USB\\VID_1A86&PID_7523\\5&2B1A3C4D&0&2", ""},
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\VID_2341&PID_0043", ""},
        {"", ""},
        {"FTDIBUS\\VID_0403+PID_6001\\0000", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TComPort::SerialOfInstanceId(QString::fromLatin1(c.id)),
                  QString::fromLatin1(c.serial))
            << c.id;
    }
}

} // namespace
