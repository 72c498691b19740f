#include "publish/MqttPasswordFile.h"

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
    const TDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {TProblem::Unreadable, {}};
    }
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return {TProblem::Exposed, {}};
    }
    QByteArray text(longestFile, Qt::Uninitialized);
    const ssize_t length = ::read(file.Get(), text.data(), static_cast<size_t>(text.size()));
    if (length < 0) {
        return {TProblem::Unreadable, {}};
    }
    text.truncate(length);
    TResult result{TProblem::None, FirstLine(text)};
    text.fill('\0');
    return result;
}

bool TMqttPasswordFile::Write(const QString& path, const QByteArray& password) {
    const TDescriptor file(::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.Get() < 0 || ::fchmod(file.Get(), 0600) != 0) {
        return false;
    }
    const QByteArray text = password + '\n';
    return ::write(file.Get(), text.constData(), static_cast<size_t>(text.size())) == text.size();
}
