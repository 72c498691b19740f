#include "tools/varnel-demo/DemoSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString port = QStringLiteral("tcp://127.0.0.1:50123");
const QString allFive =
    QStringLiteral("[Parameters]\r\nModes=Напряжение,Ток,Активная мощность,Полная мощность,"
                   "Коэф. мощности\r\n");

// The demo's file after a first run, after the user chose fewer quantities and a chart span
// (kept, in Windows' or Linux' line ends), and after a hand-edited file with a byte-order mark
// and keys before any section (which belong to none and go, as [Main]'s old keys do).
TEST(DemoSettingsTest, MainNamesTheSimulatorAndTheRestStays) {
    const struct {
        const char* name;
        QString before;
        QString expected;
    } cases[] = {
        {"first run", QString(),
         QStringLiteral("[Main]\r\nPort=") + port + QStringLiteral("\r\nRate=9600\r\n") + allFive},
        {"chosen quantities kept",
         QStringLiteral("[Main]\nPort=COM3\nRate=115200\n[Parameters]\nModes=Ток\n[Chart]\n"
                        "Span=600\n"),
         QStringLiteral("[Main]\r\nPort=") + port +
             QStringLiteral("\r\nRate=9600\r\n[Parameters]\r\nModes=Ток\r\n[Chart]\r\n"
                            "Span=600\r\n")},
        {"Windows line ends",
         QStringLiteral("[Chart]\r\nSpan=60\r\n\r\n[Main]\r\nPort=tcp://127.0.0.1:1\r\n"),
         QStringLiteral("[Main]\r\nPort=") + port +
             QStringLiteral("\r\nRate=9600\r\n[Chart]\r\nSpan=60\r\n") + allFive},
        {"mark and keys of no section", QStringLiteral("\uFEFFPort=COM1\n[Reconnect]\nAuto=1\n"),
         QStringLiteral("[Main]\r\nPort=") + port +
             QStringLiteral("\r\nRate=9600\r\n[Reconnect]\r\nAuto=1\r\n") + allFive},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DemoSettings(c.before, port), c.expected) << c.name;
}

// The address is taken only from a whole line: a "Port=" line still arriving may be cut short.
TEST(DemoSettingsTest, TheSimulatorsAddressComesFromItsWholePortLine) {
    const struct {
        QString printed;
        QString expected;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("varnel-sim: slave 10 over Modbus TCP on 127.0.0.1:0\r\nPort=tcp://127.0"),
         QString()},
        {QStringLiteral("varnel-sim: slave 10 over Modbus TCP on 127.0.0.1:50123\r\nPort=") + port +
             QStringLiteral("\r\n"),
         port},
        {QStringLiteral("Port=") + port + QStringLiteral("\n"), port},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SimulatorPort(c.printed), c.expected) << c.printed.toStdString();
}

// Every start of the demo writes its file over the one the last start left: the second start is
// the one Windows refuses when the old file is still open as the new one is renamed over it.
TEST(DemoSettingsTest, EachStartWritesOverTheLastOnesFile) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.filePath(QStringLiteral("Settings.txt"));
    const QString later = QStringLiteral("tcp://127.0.0.1:50124");
    ASSERT_TRUE(WriteDemoSettings(path, port));
    QFile chosen(path);
    ASSERT_TRUE(chosen.open(QIODevice::Append));
    chosen.write("[Chart]\r\nSpan=600\r\n");
    chosen.close();
    for (const QString& next : {later, port}) {
        ASSERT_TRUE(WriteDemoSettings(path, next)) << next.toStdString();
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(written.readAll()),
                  QStringLiteral("[Main]\r\nPort=") + next + QStringLiteral("\r\nRate=9600\r\n") +
                      allFive + QStringLiteral("[Chart]\r\nSpan=600\r\n"));
    }
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("Settings.txt")});
}

} // namespace
