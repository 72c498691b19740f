#include "platform/RecordFile.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRecordFile {

int CreateNew(const QString& path, int& error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    return fd;
}

qint64 Write(int fd, const char* data, qint64 size, int& error) {
    while (true) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        // Only a signal cuts a write short before it began.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        error = n < 0 ? errno : 0;
        return n;
    }
}

int SyncData(int fd) {
    // EINVAL: a file that cannot be synced (a pipe, a special file) has nothing to wait for.
    if (::fdatasync(fd) != 0 && errno != EINVAL) {
        return errno;
    }
    return 0;
}

void SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool Removed(int fd) {
    // On Linux a removed file takes writes without complaint.
    struct stat status = {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0;
}

void Close(int fd) {
    ::close(fd);
}

int QuotaError() {
    return EDQUOT;
}

} // namespace NRecordFile
