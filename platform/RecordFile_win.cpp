#include "platform/RecordFile.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace NRecordFile {

int CreateNew(const QString& path, int& error) {
    // Binary: the rows' CR LF are the record's own, and no byte is translated. Not inherited: a
    // program the panel starts must not hold the record open.
    const int fd = ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                            _O_WRONLY | _O_CREAT | _O_EXCL | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    error = fd < 0 ? errno : 0;
    return fd;
}

qint64 Write(int fd, const char* data, qint64 size, int& error) {
    const int n = ::_write(fd, data, static_cast<unsigned int>(size));
    error = n < 0 ? errno : 0;
    return n;
}

int SyncData(int fd) {
    // _commit is FlushFileBuffers on the descriptor's handle.
    return ::_commit(fd) != 0 ? errno : 0;
}

void SyncFolder(const QString& /*folder*/) {
    // NTFS journals a new name itself; a folder cannot be flushed as a file is.
}

bool Removed(int /*fd*/) {
    // The C runtime opens without FILE_SHARE_DELETE: no one removes the file while it is open.
    return false;
}

void Close(int fd) {
    ::_close(fd);
}

int QuotaError() {
    return 0;
}

} // namespace NRecordFile
