/*
 * Opens the slave's end of a serial line, a new pseudo-terminal published through a symbolic link
 * or a real device, and sets it to raw bytes. Open closes what was open before, then takes one of
 * the two ways; a failure in either fills error and closes the descriptors again. Close leaves the
 * link and name in place, so the destructor can still find and remove the link after it.
 */
#include "platform/SlaveLine.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno, so it must come before Close or any other call that may change it.
QString SystemError(const QString& what) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// 8 data bits, no parity, one stop bit, no flow control, raw bytes.
bool SetLine(int fd, int baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read on this terminal does not wait for bytes.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = baud == 115200 ? B115200 : B9600;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

const bool TSlaveLine::supported = true;

TSlaveLine::TSlaveLine(const QString& l, const QString& d, int b) : link(l), device(d), baud(b) {}

TSlaveLine::~TSlaveLine() {
    Close();
    RemoveLink();
}

bool TSlaveLine::Open(QString& error) {
    Close();
    return IsPty() ? OpenPty(error) : OpenDevice(error);
}

bool TSlaveLine::OpenPty(QString& error) {
    fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(QStringLiteral("posix_openpt"));
        return false;
    }
    char slave[128] = {};
    // The slave side can be opened only after grantpt and unlockpt, so these come first.
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, slave, sizeof slave) != 0) {
        error = SystemError(QStringLiteral("pseudo-terminal"));
        Close();
        return false;
    }
    name = QString::fromLocal8Bit(slave);
    slaveFd = ::open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveFd < 0 || !SetLine(slaveFd, baud)) {
        error = SystemError(name);
        Close();
        return false;
    }

    // Never replace anything but a symbolic link: the path may be mistyped.
    const QByteArray linkPath = QFile::encodeName(link);
    // lstat looks at the link itself, where stat would follow it to its target. A path with
    // nothing there passes the test.
    struct stat st = {};
    if (lstat(linkPath.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = link + QStringLiteral(" exists and is not a symbolic link");
        Close();
        return false;
    }
    // A new link renamed over the old one, so the panel never finds the path missing.
    const QByteArray temporary = linkPath + ".new" + QByteArray::number(getpid());
    ::unlink(temporary.constData());
    if (::symlink(slave, temporary.constData()) != 0 ||
        ::rename(temporary.constData(), linkPath.constData()) != 0) {
        error = SystemError(link);
        ::unlink(temporary.constData());
        Close();
        return false;
    }
    return true;
}

bool TSlaveLine::OpenDevice(QString& error) {
    name = device;
    fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !SetLine(fd, baud)) {
        error = SystemError(device);
        Close();
        return false;
    }
    return true;
}

void TSlaveLine::Close() {
    if (slaveFd >= 0)
        ::close(slaveFd);
    if (fd >= 0)
        ::close(fd);
    // Marks the line closed, so a second Close does nothing.
    slaveFd = -1;
    fd = -1;
}

void TSlaveLine::RemoveLink() {
    // A real device has no link, and an empty name means that no pseudo-terminal was ever had.
    if (!IsPty() || name.isEmpty())
        return;
    // Only a link that is still ours: another simulator may have taken the path over.
    const QByteArray linkPath = QFile::encodeName(link);
    char target[256] = {};
    // readlink adds no ending null, so its result is used as the length.
    const ssize_t n = ::readlink(linkPath.constData(), target, sizeof target - 1);
    if (n > 0 && QString::fromLocal8Bit(target, static_cast<int>(n)) == name)
        ::unlink(linkPath.constData());
}
