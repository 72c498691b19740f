#include "publish/MqttPasswordFile.h"

#include "platform/NamedFile.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns a descriptor for the span of one call.
class TDescriptor {
public:
    explicit TDescriptor(int _fd) : fd(_fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int Get() const { return fd; }

private:
    int fd;
};

// A password is one line; a file of more is no password file.
constexpr qsizetype longestFile = 4096;

QByteArray FirstLine(const QByteArray& text) {
    QByteArray line = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n'));
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

} // namespace

TMqttPasswordFile::TResult TMqttPasswordFile::Read(const QString& path) {
    // Never waits on a FIFO, never reads a device: both programs read this at start.
    TNamedFile::TContent content = TNamedFile::Read(path, longestFile);
    if (content.kind != TNamedFile::TKind::Regular) {
        return {TProblem::Unreadable, {}};
    }
    if (content.othersMayRead) {
        content.bytes.fill('\0');
        return {TProblem::Exposed, {}};
    }
    TResult result{TProblem::None, FirstLine(content.bytes)};
    content.bytes.fill('\0');
    return result;
}

bool TMqttPasswordFile::Write(const QString& path, const QByteArray& password) {
    // Only a regular file is replaced: opening a FIFO for writing would wait for a reader, and a
    // device or a folder is nowhere to keep a password.
    const TNamedFile::TKind kind = TNamedFile::Kind(path);
    if (kind != TNamedFile::TKind::Missing && kind != TNamedFile::TKind::Regular &&
        kind != TNamedFile::TKind::TooLarge) {
        return false;
    }
    const TDescriptor file(::open(
        QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
    struct stat status = {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::fchmod(file.Get(), 0600) != 0) {
        return false;
    }
    const QByteArray text = password + '\n';
    return ::write(file.Get(), text.constData(), static_cast<size_t>(text.size())) == text.size();
}
