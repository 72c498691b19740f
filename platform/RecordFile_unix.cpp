/*
 * Keeps the record behind one POSIX descriptor, which TImpl owns and closes with the object.
 * CreateNew or OpenExisting gets the descriptor, Append puts a row at the end, and Sync then
 * forces it to the disk, as Append itself flushes nothing. SyncFolder does the same for the file's
 * name. System errors reach the user through FaultOf and Reason.
 */
#include "platform/RecordFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TRecordFile::TImpl {
public:
    explicit TImpl(int fd) : fd(fd) {}
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    ~TImpl() { ::close(fd); }
    int fd;
};

std::unique_ptr<TRecordFile> TRecordFile::CreateNew(const QString& path, bool& nameTaken,
                                                    int& error) {
    nameTaken = false;
    error = 0;
    // O_EXCL makes the check and the creation one step: a file or symbolic link already there
    // gives EEXIST and is left as it was.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        nameTaken = error == EEXIST;
        return nullptr;
    }
    return std::unique_ptr<TRecordFile>(new TRecordFile(std::make_unique<TImpl>(fd), path));
}

std::unique_ptr<TRecordFile> TRecordFile::OpenExisting(const QString& path, int& error) {
    error = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    return std::unique_ptr<TRecordFile>(new TRecordFile(std::make_unique<TImpl>(fd), path));
}

TRecordFile::TRecordFile(std::unique_ptr<TImpl> impl, const QString& path)
    : impl(std::move(impl)), path(path) {}

TRecordFile::~TRecordFile() = default;

TRecordFile::TFault TRecordFile::FaultOf(int error) {
    switch (error) {
    case ENOSPC:
        return TFault::NoSpace;
    case EDQUOT:
        return TFault::Quota;
    case EACCES:
    case EPERM:
        return TFault::NoAccess;
    case ENOENT:
    case ENOTDIR:
        return TFault::NoFolder;
    case EROFS:
        return TFault::ReadOnly;
    case EFBIG:
        return TFault::TooLarge;
    case EIO:
        return TFault::DeviceError;
    default:
        return TFault::Other;
    }
}

TRecordFile::TRefusal TRecordFile::Append(const QByteArray& bytes) {
    const int fd = impl->fd;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // Where the row starts, to cut a part of it off again.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    // Kept now because later calls overwrite errno; it is told only if a part of the row is left
    // that cannot be cut off.
    const int startError = start < 0 ? errno : 0;
    // One write() carries a row whole; the loop only finishes a write that a signal or a full
    // disk cut short.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            TRefusal refusal{Reason(errno), {}};
            // Only a row begun needs cutting: with 60 of 100 bytes written, left is 40 and the
            // file goes back to start.
            if (left < bytes.size()) {
                if (start < 0) {
                    refusal.partLeft = Reason(startError);
                } else if (::ftruncate(fd, start) != 0) {
                    refusal.partLeft = Reason(errno);
                }
            }
            return refusal;
        }
        data += n;
        left -= n;
    }
    return {};
}

QString TRecordFile::Sync() {
    const int fd = impl->fd;
    // EINVAL means that this kind of file, some devices for example, cannot be synchronised, which
    // is not taken as a failure.
    if (::fdatasync(fd) != 0 && errno != EINVAL) {
        return Reason(errno);
    }
    // On Linux a removed file takes writes without complaint; they would go nowhere.
    struct stat status = {};
    // A link count of 0 means no folder names the file any more; devices are left out of the test.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0) {
        return QStringLiteral("файл или его папка удалены");
    }
    return {};
}

void TRecordFile::SyncFolder() {
    // The file's name in its folder must survive a power cut as well as its rows.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is passed over, and the caller is not told.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}
