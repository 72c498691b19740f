#include "platform/PortIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A device file and the links to it are one port; names that differ only in case are two, as
// they are two files.
namespace {

TEST(PortIdentityTest, ALinkAndItsDeviceAreOnePortAndCaseCounts) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString device = folder.filePath(QStringLiteral("ttyUSB0"));
    const QString other = folder.filePath(QStringLiteral("ttyusb0"));
    QFile(device).open(QIODevice::WriteOnly);
    QFile(other).open(QIODevice::WriteOnly);
    QDir().mkpath(folder.filePath(QStringLiteral("by-id")));
    const QString link = folder.filePath(QStringLiteral("by-id/usb-FTDI_FT232R-if00-port0"));
    ASSERT_TRUE(QFile::link(device, link));
    EXPECT_EQ(TPortIdentity::Key(link), TPortIdentity::Key(device));
    EXPECT_NE(TPortIdentity::Key(other), TPortIdentity::Key(device));
    // A name without a folder is the device's under /dev, there or not.
    EXPECT_EQ(TPortIdentity::Key(QStringLiteral("ttyNOSUCH9")), QStringLiteral("/dev/ttyNOSUCH9"));
    EXPECT_EQ(TPortIdentity::Key(QStringLiteral("/dev/ttyNOSUCH9")),
              TPortIdentity::Key(QStringLiteral("ttyNOSUCH9")));
}

} // namespace
