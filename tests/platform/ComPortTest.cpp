/*
 * Exercises the serial port class on a Unix system against pseudo-terminals, temporary folders
 * shaped like a device tree, and names that are no port at all. Helpers at the top move bytes on
 * the far end's descriptor and turn exceptions into comparable values, so that a refusal can be
 * checked with one equality. The transfer tests depend on Qt's event loop: a port reports arriving
 * bytes and line errors through callbacks, and the tests wait for their effects with WaitFor. The
 * listing tests supply their own devices, while the access test hands a terminal to another group
 * and opens it from a separate process.
 */
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/LinePort.h"
#include "platform/PortFailure.h"
#include "platform/QtComponentFactory.h"
#include "tests/support/BuiltProgram.h"
#include "tests/support/PtyPair.h"

#include "tests/support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gathers until at least `count` bytes are in, since a terminal may deliver them in pieces. A
// timeout, an error or an end of file ends the loop early, and the short result then fails the
// caller's comparison instead of hanging the test. A chunk is kept whole, so surplus bytes in it
// show up as well.
QByteArray ReadFarEnd(int fd, int count) {
    QByteArray got;
    while (got.size() < count) {
        pollfd watch{fd, POLLIN, 0};
        // The 30 seconds bound each wait, not the whole call.
        if (::poll(&watch, 1, 30000) <= 0) {
            break;
        }
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        got.append(chunk, static_cast<int>(n));
    }
    return got;
}

// ASSERT needs a function returning void, and it leaves this helper only: the calling test runs on
// after a failed write.
void WriteFarEnd(int fd, const QByteArray& bytes) {
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
}

// An empty result means that nothing was thrown. Exceptions other than TException pass through to
// the test.
QString MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const TException& error) {
        return error.Message();
    }
    return QString();
}

// What a refused open raises: its message and its reason.
struct TRefusal {
    QString message;
    QString detail;
    // Message and detail are both compared, so a right headline with the wrong advice still fails.
    bool operator==(const TRefusal&) const = default;
    // GoogleTest finds this by argument-dependent lookup and prints readable text for a mismatch,
    // not raw bytes.
    friend void PrintTo(const TRefusal& refusal, std::ostream* os) {
        *os << refusal.message.toStdString() << " / " << refusal.detail.toStdString();
    }
};

// A port that does open stays open when this returns; "opened" takes the place of the message, so
// an unexpected success also shows as a plain mismatch.
TRefusal RefusalOf(TComPort& port) {
    try {
        port.Open();
    } catch (const TException& error) {
        return {error.Message(), error.Detail()};
    }
    return {QStringLiteral("opened"), QString()};
}

// Builds the text from the program's own table, so comparisons against it test which reason was
// chosen. The wording itself is pinned only where a test spells it out.
TRefusal Expected(TPortFailure::TReason reason, const QString& name) {
    const TException error = TPortFailure::Error(reason, name);
    return {error.Message(), error.Detail()};
}

// Makes `path` in `root`, with the folders above it: a stand-in for a device node.
void Touch(const QDir& root, const QString& path) {
    // mkpath also succeeds when the folders already exist, so several nodes can share one parent.
    ASSERT_TRUE(root.mkpath(QFileInfo(root.filePath(path)).path()));
    QFile file(root.filePath(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ComPortTest, StartsClosedOnCom1At9600) {
    TComPort port;
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(port.Port(), QStringLiteral("COM1"));
    EXPECT_EQ(port.BaudRate(), 9600);
    std::uint8_t byte = 0;
    // Even a read of zero bytes is refused on a closed port, whereas an open one answers it with
    // 0.
    EXPECT_EQ(MessageOf([&] { port.Read(&byte, 0); }), QStringLiteral("Порт не открыт"));
    EXPECT_EQ(MessageOf([&] { port.Read(&byte, 1); }), QStringLiteral("Порт не открыт"));
    EXPECT_THROW(port.Write(&byte, 1), TException);
    EXPECT_THROW(port.ClearBuffer(true, true), TException);
    port.Close(); // nothing to close
}

TEST(ComPortTest, APortThatDoesNotExistIsRefused) {
    TComPort port;
    port.SetPort(QStringLiteral("/dev/no-such-serial-port"));
    EXPECT_EQ(MessageOf([&] { port.Open(); }),
              QStringLiteral("Попытка открыть несуществующий COM-порт"));
    EXPECT_FALSE(port.Connected());
}

// A pseudo-terminal refuses the modem lines; the port opens and works all the same, reached
// by its path or through a link to it, as /dev/serial/by-id names adapters.
TEST(ComPortTest, CarriesBytesBothWaysOnAPseudoTerminal) {
    // One pair serves both rounds of the loop, so the second round also shows that a terminal can
    // be opened again after a close.
    TPtyPair pty;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Varnel-if00"));
    ASSERT_TRUE(QFile::link(pty.PortPath(), link));
    for (const QString& name : {pty.PortPath(), link}) {
        SCOPED_TRACE(name.toStdString());
        TComPort port;
        QList<int> counts;
        // The count is all that waits, not just what is new: an answer arriving as 3 and then 4
        // bytes is reported as 7 in the end, which is what the wait below looks for.
        port.OnRxChar = [&](int count) { counts.append(count); };
        port.SetPort(name);
        port.SetBaudRate(115200);
        port.Open();
        ASSERT_TRUE(port.Connected());
        port.Open(); // already open: nothing
        EXPECT_THROW(port.SetPort(QStringLiteral("ttyS0")), TException);
        // Unlike the name, the rate may change while the port is open.
        port.SetBaudRate(9600);
        EXPECT_EQ(port.BaudRate(), 9600);

        // The first byte, 0A, is a line feed, which a terminal with output processing on would
        // send as 0D 0A. Getting the same eight bytes back shows that the line is raw.
        const QByteArray request = QByteArray::fromHex("0A030000001704BF");
        EXPECT_EQ(port.Write(reinterpret_cast<const std::uint8_t*>(request.constData()), 8), 8);
        EXPECT_EQ(ReadFarEnd(pty.FarEnd(), 8), request);

        // Binary input matters as much: 03 is the usual interrupt character, which a terminal
        // outside raw mode would swallow.
        const QByteArray answer = QByteArray::fromHex("0A0302123410F2");
        WriteFarEnd(pty.FarEnd(), answer);
        ASSERT_TRUE(WaitFor([&] { return !counts.isEmpty() && counts.last() == 7; }));
        std::uint8_t buffer[16] = {};
        // A zero read takes nothing, so all seven bytes are still there for the reads that follow:
        // 3, then the remaining 4.
        EXPECT_EQ(port.Read(buffer, 0), 0);
        EXPECT_EQ(port.Read(buffer, 3), 3);
        EXPECT_EQ(port.Read(buffer + 3, 16), 4);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer), 7), answer);
        EXPECT_EQ(port.Read(buffer, 16), 0); // nothing waits: back at once

        WriteFarEnd(pty.FarEnd(), answer);
        ASSERT_TRUE(WaitFor([&] { return counts.last() == 7 && counts.size() >= 2; }));
        port.ClearBuffer(true, false);
        port.ClearBuffer(false, true);
        EXPECT_EQ(port.Read(buffer, 16), 0);
        port.Close();
        EXPECT_FALSE(port.Connected());
    }
}

TEST(ComPortTest, ClosesItselfOnceWhenTheDeviceGoesAway) {
    TPtyPair pty;
    TComPort port;
    int lineErrors = 0;
    // Set before Open, so that no error can come before the counter is in place.
    port.OnError = [&](TComErrors) { ++lineErrors; };
    port.SetPort(pty.PortPath());
    port.Open();
    pty.CloseFarEnd();
    ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
    // Let the loop run a little: a port left open would flood it with errors.
    QDeadlineTimer settle(200);
    // The port's notifications arrive through the event loop, which runs in a test only while it
    // is pumped.
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(lineErrors, 1);
    const std::uint8_t byte = 0;
    EXPECT_THROW(port.Write(&byte, 1), TException);
    // The name is unchanged, but with the far end closed there is nothing left to open.
    EXPECT_THROW(port.Open(), TException);
}

TEST(ComPortTest, TheProgramsFactoryMakesQtTimersAndPorts) {
    TQtComponentFactory factory;
    // Both products must come idle: the timer disabled, the port closed with the same defaults as
    // a bare TComPort.
    const auto timer = factory.CreateTimer();
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000);
    const auto port = factory.CreateSerialPort();
    // A serial port until an address is set (TLinePort).
    EXPECT_NE(dynamic_cast<TLinePort*>(port.get()), nullptr);
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->Port(), QStringLiteral("COM1"));
    EXPECT_EQ(port->BaudRate(), 9600);
}

TEST(ComPortTest, ListsPortsSortedWithoutRegardToCase) {
    TComPort port;
    // Old entries in both lists show whether the call replaces their contents or merely appends.
    QStringList ports{QStringLiteral("stale")};
    QStringList descriptions{QStringLiteral("stale")};
    port.EnumComPorts(ports, descriptions);
    EXPECT_FALSE(ports.contains(QStringLiteral("stale")));
    EXPECT_EQ(descriptions.size(), ports.size());
    // Starting at 1 compares neighbours only, so a machine with no port or just one passes.
    for (qsizetype i = 1; i < ports.size(); ++i) {
        EXPECT_LE(QString::compare(ports[i - 1], ports[i], Qt::CaseInsensitive), 0);
    }
    // Whatever this machine has, each is a full path that opens as it is listed.
    for (const QString& path : ports) {
        EXPECT_TRUE(path.startsWith(QChar('/'))) << path.toStdString();
    }
}

// A device tree of our own: devices by full path, udev's by-id links beside them (a link
// whose device is gone is left out), every name sorted without regard to case, and a
// description for each that names the maker, the product and the serial number once.
TEST(ComPortTest, ListsDevicesByPathAndTheirByIdLinksWithWhatTheyAre) {
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QDir root(tree.path());
    // ttyacm1 is there for the sorting: a case-sensitive order would put it after ttyUSB0, the
    // expected one puts it right after ttyACM0.
    for (const char* node : {"dev/ttyUSB0", "dev/ttyACM0", "dev/ttyacm1", "dev/ttyS0"}) {
        Touch(root, QString::fromLatin1(node));
    }
    const QString byId = root.filePath(QStringLiteral("dev/serial/by-id"));
    ASSERT_TRUE(root.mkpath(byId));
    const QString ftdiLink = byId + QStringLiteral("/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString arduinoLink =
        byId + QStringLiteral("/usb-Arduino__www.arduino.cc__0043_7523-if00");
    // Targets are relative to the link's own folder, as udev writes them: from dev/serial/by-id,
    // two levels up is dev.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyUSB0"), ftdiLink));
    ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyACM0"), arduinoLink));
    // ttyUSB9 was not created, so this link dangles. The README below is no link at all; neither
    // may be listed.
    ASSERT_TRUE(QFile::link(QStringLiteral("../../ttyUSB9"), byId + QStringLiteral("/usb-gone")));
    Touch(root, QStringLiteral("dev/serial/by-id/README"));

    // The temporary folder may itself lie behind a link. Device paths are given in resolved form,
    // the form expected after the arrow in a link's description.
    const QString dev = QFileInfo(root.filePath(QStringLiteral("dev"))).canonicalFilePath();
    // ttyS0 is given twice and must be listed once. In the ttyACM0 entry the product already
    // begins with the maker, which must not be repeated.
    const QList<TComPort::TDevice> devices{
        {dev + QStringLiteral("/ttyUSB0"), QStringLiteral("FTDI"),
         QStringLiteral("FT232R USB UART"), QStringLiteral("A50285BI")},
        {dev + QStringLiteral("/ttyS0"), QString(), QString(), QString()},
        {dev + QStringLiteral("/ttyACM0"), QStringLiteral("Arduino (www.arduino.cc)"),
         QStringLiteral("Arduino (www.arduino.cc) 0043"), QStringLiteral("7523")},
        {dev + QStringLiteral("/ttyacm1"), QStringLiteral("Maker"), QString(), QString()},
        {dev + QStringLiteral("/ttyS0"), QString(), QString(), QString()},
    };
    TComPort port;
    // The lambda refers to `devices` instead of copying it, so the list has to outlive every
    // enumeration of this port.
    port.SetDeviceSource([&] { return devices; }, byId);
    QStringList paths;
    QStringList descriptions;
    port.EnumComPorts(paths, descriptions);

    const QString ftdi = QStringLiteral("FTDI FT232R USB UART, № A50285BI");
    const QString arduino = QStringLiteral("Arduino (www.arduino.cc) 0043, № 7523");
    // Four distinct devices and two live links make six names. The links come first because
    // "serial" sorts before "tty".
    EXPECT_EQ(paths, (QStringList{arduinoLink, ftdiLink, dev + QStringLiteral("/ttyACM0"),
                                  dev + QStringLiteral("/ttyacm1"), dev + QStringLiteral("/ttyS0"),
                                  dev + QStringLiteral("/ttyUSB0")}));
    // Matched to the paths by index, so a device about which nothing is known still needs its
    // empty entry.
    EXPECT_EQ(descriptions,
              (QStringList{QStringLiteral("→ ") + dev + QStringLiteral("/ttyACM0, ") + arduino,
                           QStringLiteral("→ ") + dev + QStringLiteral("/ttyUSB0, ") + ftdi,
                           arduino, QStringLiteral("Maker"), QString(), ftdi}));

    // No by-id folder (no USB adapter was ever plugged in): the devices alone.
    port.SetDeviceSource([&] { return devices; }, root.filePath(QStringLiteral("missing")));
    // The lists still hold six entries from the call before; four remain, as ttyS0 is again
    // merged.
    port.EnumComPorts(paths, descriptions);
    EXPECT_EQ(paths.size(), 4);
}

TEST(ComPortTest, DescriptionsNameMakerProductAndSerialNumberOnce) {
    struct TCase {
        TComPort::TDevice device;
        QString text;
    };
    // The maker is dropped when the product contains it in whatever case, blanks around each field
    // are trimmed, and the comma appears only when something stands before the number.
    const std::vector<TCase> cases{
        {{QString(), QString(), QString(), QString()}, QString()},
        {{QString(), QStringLiteral("Prolific"), QString(), QString()}, QStringLiteral("Prolific")},
        {{QString(), QString(), QStringLiteral("USB-Serial Controller"), QString()},
         QStringLiteral("USB-Serial Controller")},
        {{QString(), QString(), QString(), QStringLiteral("0001")}, QStringLiteral("№ 0001")},
        {{QString(), QStringLiteral("FTDI"), QStringLiteral("ftdi usb uart"), QString()},
         QStringLiteral("ftdi usb uart")},
        {{QString(), QStringLiteral(" QinHeng "), QStringLiteral("CH340 "), QStringLiteral(" 1 ")},
         QStringLiteral("QinHeng CH340, № 1")},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TComPort::DescriptionOf(c.device), c.text) << c.text.toStdString();
    }
}

// Each refusal names its reason and what to do, from what the system says about the file.
TEST(ComPortTest, ARefusedOpenSaysWhyTheSystemRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An ordinary file with a serial port's name: the name alone must not make it a port.
    const QString plainFile = dir.filePath(QStringLiteral("ttyUSB0"));
    Touch(QDir(dir.path()), QStringLiteral("ttyUSB0"));
    struct TCase {
        QString port;
        TPortFailure::TReason reason;
    };
    // The short name "null" is looked up in /dev and found there, hence NotSerial and not
    // NoSuchDevice. A missing parent folder counts as a missing device, and a folder as something
    // not serial.
    const std::vector<TCase> cases{
        {QString(), TPortFailure::TReason::NoSuchDevice},
        {QStringLiteral("/dev/varnel-no-such-port"), TPortFailure::TReason::NoSuchDevice},
        {QStringLiteral("varnel-no-such-port"), TPortFailure::TReason::NoSuchDevice},
        {dir.filePath(QStringLiteral("no-folder/ttyUSB0")), TPortFailure::TReason::NoSuchDevice},
        {QStringLiteral("/dev/null"), TPortFailure::TReason::NotSerial},
        {QStringLiteral("null"), TPortFailure::TReason::NotSerial},
        {plainFile, TPortFailure::TReason::NotSerial},
        {dir.path(), TPortFailure::TReason::NotSerial},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.port.toStdString());
        TComPort port;
        port.SetPort(c.port);
        EXPECT_EQ(RefusalOf(port), Expected(c.reason, c.port));
        EXPECT_FALSE(port.Connected());
    }
    // Pins the real wording, and shows that a short name is reported with its full path.
    EXPECT_EQ(Expected(TPortFailure::TReason::NoSuchDevice, QStringLiteral("ttyUSB0")).detail,
              QStringLiteral("Порта /dev/ttyUSB0 в системе нет. Подключите адаптер или выберите "
                             "другой порт в меню «Порт»."));
}

// A port another program holds is "in use"; a short name in /dev opens as its path does.
TEST(ComPortTest, APortHeldByAnotherIsInUseAndAShortNameOpens) {
    TPtyPair pty;
    ASSERT_TRUE(pty.PortPath().startsWith(QStringLiteral("/dev/")));
    // Drops the five characters of "/dev/", whose presence was just asserted: /dev/pts/3 becomes
    // pts/3.
    const QString shortName = pty.PortPath().mid(5);
    TComPort holder;
    holder.SetPort(shortName);
    holder.Open();
    ASSERT_TRUE(holder.Connected());
    // Holder and second port live in the same process, so the hold must be noticed between two
    // objects and across two spellings of one name.
    TComPort second;
    second.SetPort(pty.PortPath());
    EXPECT_EQ(RefusalOf(second), Expected(TPortFailure::TReason::InUse, pty.PortPath()));
    holder.Close();
    // The same object succeeds once the holder lets go, so a refused open leaves a port that can
    // be tried again.
    EXPECT_EQ(RefusalOf(second).message, QStringLiteral("opened"));
}

// The real refusal: a terminal of mode 660 whose group the user is not in. Root opens
// anything, so the open runs in a helper as the user nobody, outside every group.
TEST(ComPortTest, AUserOutsideThePortsGroupIsToldToJoinIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hand the port to another group and open it as nobody";
    }
    TPtyPair pty;
    const QByteArray path = QFile::encodeName(pty.PortPath());
    const group* dialout = ::getgrnam("dialout");
    // The id is copied at once because getgrnam returns storage that later lookups may overwrite;
    // further down the pointer is only tested for null. Where the system has no dialout group, 20
    // is used, and the name is asked from the port itself.
    const gid_t portGroup = dialout != nullptr ? dialout->gr_gid : 20;
    ASSERT_EQ(::chown(path.constData(), 0, portGroup), 0);
    ASSERT_EQ(::chmod(path.constData(), 0660), 0);

    // The build tree may lie in a folder that only root can enter (a home folder of mode 700),
    // where nobody cannot run the probe: it runs from a copy in a folder open to all.
    QTemporaryDir shared;
    ASSERT_TRUE(shared.isValid());
    const QString probePath = shared.filePath(QStringLiteral("open-port-probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(OPEN_PORT_PROBE), probePath));
    // Others need the execute bit twice: on the folder to enter it, on the copy to run it.
    // QTemporaryDir creates its folder for the owner alone.
    const auto everyoneRuns = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                              QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(shared.path(), everyoneRuns));
    ASSERT_TRUE(QFile::setPermissions(probePath, everyoneRuns));

    QProcess probe;
    // Runs in the child before the probe is executed, so the test process itself stays root.
    probe.setChildProcessModifier([] {
        constexpr uid_t nobody = 65534;
        // The order matters: groups and group id go first, because after setuid the process no
        // longer has the right to change them. Leftover supplementary groups could still grant
        // access to the port.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(77);
        }
    });
    StartBuilt(probe, probePath, {pty.PortPath()});
    // Only a failure to start skips the test.
    if (!probe.waitForFinished(60000) && probe.error() == QProcess::FailedToStart) {
        GTEST_SKIP() << "nobody cannot run a program from " << shared.path().toStdString()
                     << " (a temporary folder inside one closed to others?)";
    }
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    // 77 is the modifier's own code for a failed change of user; 126 is the shell convention for a
    // program that was found but could not be run.
    if (probe.exitCode() == 77 || probe.exitCode() == 126) {
        GTEST_SKIP() << "cannot become nobody here (exit " << probe.exitCode() << ")";
    }
    // The probe prints the message on one line and the detail on the next; skipping empty parts
    // removes the piece after the last line break.
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split(QChar('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Нет доступа к порту"));
    const QString group =
        dialout != nullptr ? QStringLiteral("dialout") : TPortFailure::OwningGroup(pty.PortPath());
    // Built here as root, yet it must equal what the probe printed as nobody, so the advice may
    // not depend on who asks.
    EXPECT_EQ(lines[1], Expected(TPortFailure::TReason::AccessRefused, pty.PortPath()).detail);
    // Both sides of the comparison above come from the same code; this checks separately that the
    // group is really named.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("группу ") + group)) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("войдите заново")));
    EXPECT_EQ(probe.exitCode(), 1);
}

} // namespace
