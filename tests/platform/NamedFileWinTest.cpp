#include "platform/NamedFile.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

#include <windows.h>

// Windows' own names for what is no file, given where the settings, a password or a record is
// named: its devices (in any folder and with any extension, as the system has them), its ports
// and pipes by the device namespace. Each is told for what it is and none is opened: a pipe read
// would wait for ever for a server that never writes, and a port opened raises its lines.
namespace {

using TKind = TNamedFile::TKind;

// A named pipe nobody but the test knows, whose server never writes: a client that connected
// and read would wait on it for good.
class TServedPipe {
public:
    TServedPipe()
        : name(QStringLiteral("\\\\.\\pipe\\varnel-named-file-%1").arg(::GetCurrentProcessId())) {
        const std::wstring wide = name.toStdWString();
        server = ::CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
        done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    TServedPipe(const TServedPipe&) = delete;
    TServedPipe& operator=(const TServedPipe&) = delete;
    ~TServedPipe() {
        if (waiting) {
            ::CancelIoEx(server, &connect);
            DWORD moved = 0;
            ::GetOverlappedResult(server, &connect, &moved, TRUE);
        }
        ::CloseHandle(done);
        ::CloseHandle(server);
    }

    bool Serving() const { return server != INVALID_HANDLE_VALUE && done != nullptr; }
    // Whether no client has come to it, not even one that left again.
    bool NeverVisited() {
        connect = OVERLAPPED{};
        connect.hEvent = done;
        if (::ConnectNamedPipe(server, &connect) != 0) {
            return false;
        }
        waiting = ::GetLastError() == ERROR_IO_PENDING;
        return waiting;
    }

    const QString name;

private:
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE done = nullptr;
    OVERLAPPED connect{};
    bool waiting = false;
};

void ExpectToldAs(const QString& path, TKind kind) {
    SCOPED_TRACE(path.toStdString());
    const TNamedFile::TContent content = TNamedFile::Read(path, TNamedFile::settingsLimit);
    EXPECT_EQ(content.kind, kind);
    EXPECT_TRUE(content.bytes.isEmpty());
    EXPECT_EQ(TNamedFile::Kind(path, TNamedFile::settingsLimit), kind);
    EXPECT_EQ(TNamedFile::FolderKind(path), kind);
    QFile file;
    EXPECT_EQ(TNamedFile::Open(file, path), kind);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(TNamedFile::Problem(path, TNamedFile::settingsLimit), TNamedFile::Why(kind));
    EXPECT_FALSE(TNamedFile::WhyNotFolder(kind).isEmpty());
}

// Whether the system itself takes `path` for a device, as a file call would open it: asked of
// NUL alone, the one device whose opening does nothing.
bool SystemOpensADevice(const QString& path) {
    const std::wstring wide = path.toStdWString();
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool device = ::GetFileType(handle) == FILE_TYPE_CHAR;
    ::CloseHandle(handle);
    return device;
}

TEST(NamedFileWinTest, TheSystemsDevicesAndPortsAreToldAsDevicesUnopened) {
    // Reserved as they stand on every Windows; the ports and the console are never opened here.
    const QString names[] = {
        QStringLiteral("CON"),         QStringLiteral("NUL"),
        QStringLiteral("COM1"),        QStringLiteral("com9"),
        QStringLiteral("LPT1"),        QStringLiteral("AUX"),
        QStringLiteral("PRN"),         QStringLiteral("CONIN$"),
        QStringLiteral("\\\\.\\COM3"), QStringLiteral("\\\\.\\NUL"),
        QStringLiteral("//./COM231"),  QStringLiteral("\\\\?\\GLOBALROOT\\Device\\Null"),
        QStringLiteral("\\\\.\\C:"),
    };
    for (const QString& name : names) {
        ExpectToldAs(name, TKind::Device);
    }
}

// A device's name with a folder, an extension or a trailing space is one wherever the system
// itself opens the device for it (Windows 11 frees some of them); the answer follows the
// system's, which the test asks of NUL, and is never a file of that name.
TEST(NamedFileWinTest, ADevicesNameInAFolderOrWithAnExtensionFollowsTheSystem) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString names[] = {
        QStringLiteral("nul.txt"),
        QStringLiteral("NUL "),
        folder.filePath(QStringLiteral("NUL")),
        folder.filePath(QStringLiteral("nul.csv")),
        QStringLiteral("C:\\Windows\\NUL"),
    };
    for (const QString& name : names) {
        ExpectToldAs(name, SystemOpensADevice(name) ? TKind::Device : TKind::Missing);
    }
}

TEST(NamedFileWinTest, ANamedPipeIsToldAsOneAndNeverConnected) {
    TServedPipe pipe;
    ASSERT_TRUE(pipe.Serving());
    ExpectToldAs(pipe.name, TKind::Fifo);
    // As a user types it, with Qt's separators, and through the long form.
    ExpectToldAs(QString(pipe.name).replace(QChar('\\'), QChar('/')), TKind::Fifo);
    ExpectToldAs(QStringLiteral("\\\\?\\pipe\\") + pipe.name.mid(9), TKind::Fifo);
    // A settings file below it, as a Documents folder named so would put it.
    ExpectToldAs(pipe.name + QStringLiteral("/Orlamet/Varnel/Settings.txt"), TKind::Fifo);
    EXPECT_TRUE(pipe.NeverVisited());
}

// A record is read as the bytes it holds: a carriage return, a line feed and a Ctrl+Z, which
// the C library's text mode would change or stop at, come through Open as they are.
TEST(NamedFileWinTest, ARecordOpensInBinary) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("record.csv"));
    const QByteArray bytes("a;1\r\nb;2\n\x1a"
                           "c;3\r\n",
                           15);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QFile file;
    ASSERT_EQ(TNamedFile::Open(file, path), TKind::Regular);
    EXPECT_EQ(file.size(), bytes.size());
    EXPECT_EQ(file.readAll(), bytes);
}

} // namespace
