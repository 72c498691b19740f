#include "platform/NamedFile.h"

#include "platform/Descriptor_unix.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using TKind = TNamedFile::TKind;

TKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return TKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return TKind::Directory;
    }
    if (S_ISFIFO(mode)) {
        return TKind::Fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return TKind::Device;
    }
    if (S_ISSOCK(mode)) {
        return TKind::Socket;
    }
    return TKind::OtherKind;
}

TKind KindOfError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return TKind::Missing;
    case EACCES:
    case EPERM:
        return TKind::NoAccess;
    case ENXIO:
        // A socket or a device that is not there: opening it is no way to read a file.
        return TKind::OtherKind;
    default:
        return TKind::Unreadable;
    }
}

TKind StatKind(const QByteArray& path, struct stat& status) {
    if (::stat(path.constData(), &status) != 0) {
        return KindOfError(errno);
    }
    return KindOf(status.st_mode);
}

// Opens a regular file without waiting: the kind is known from stat before any open (so no
// device is opened at all), and again from the descriptor (the name may have changed in
// between); a FIFO put there meanwhile opens at once under O_NONBLOCK and is refused. Once it is
// known to be a regular file, its reads block as any file's do.
TKind OpenRegular(const QString& path, TDescriptor& descriptor, struct stat& status) {
    const QByteArray name = QFile::encodeName(path);
    const TKind named = StatKind(name, status);
    if (named != TKind::Regular) {
        return named;
    }
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return KindOfError(errno);
    }
    TDescriptor opened(fd);
    if (::fstat(fd, &status) != 0) {
        return TKind::Unreadable;
    }
    const TKind kind = KindOf(status.st_mode);
    if (kind != TKind::Regular) {
        return kind;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return TKind::Unreadable;
    }
    descriptor.Reset(opened.Release());
    return TKind::Regular;
}

} // namespace

TNamedFile::TContent TNamedFile::Read(const QString& path, qint64 limit) {
    TContent content;
    TDescriptor descriptor(-1);
    struct stat status = {};
    content.kind = OpenRegular(path, descriptor, status);
    if (content.kind != TKind::Regular) {
        return content;
    }
    content.othersMayRead = (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    if (status.st_size > limit) {
        content.kind = TKind::TooLarge;
        return content;
    }
    // As much as fstat said and one byte more, which tells a file that grew since; it may grow
    // up to one byte past the bound, which tells a file too large.
    QByteArray bytes(static_cast<qsizetype>(status.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got > limit) {
                break;
            }
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit + 1, qint64{got} * 2)));
        }
        const ssize_t n =
            ::read(descriptor.Get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            bytes.fill('\0');
            content.kind = TKind::Unreadable;
            return content;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    if (got > limit) {
        bytes.fill('\0');
        content.kind = TKind::TooLarge;
        return content;
    }
    bytes.truncate(got);
    content.bytes = std::move(bytes);
    return content;
}

TNamedFile::TKind TNamedFile::Open(QFile& file, const QString& path) {
    TDescriptor descriptor(-1);
    struct stat status = {};
    const TKind kind = OpenRegular(path, descriptor, status);
    if (kind != TKind::Regular) {
        return kind;
    }
    if (!file.open(descriptor.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return TKind::Unreadable;
    }
    descriptor.Release();
    return TKind::Regular;
}

TNamedFile::TKind TNamedFile::Kind(const QString& path, qint64 limit) {
    struct stat status = {};
    const TKind kind = StatKind(QFile::encodeName(path), status);
    if (kind == TKind::Regular && limit > 0 && status.st_size > limit) {
        return TKind::TooLarge;
    }
    return kind;
}

TNamedFile::TKind TNamedFile::FolderKind(const QString& path) {
    return Kind(path);
}
