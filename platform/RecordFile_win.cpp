#include "platform/RecordFile.h"

#include "platform/LongPath_win.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {
// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD diskQuotaExceeded = 1295;
} // namespace

class TRecordFile::TImpl {
public:
    explicit TImpl(HANDLE handle) : handle(handle) {}
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    ~TImpl() { ::CloseHandle(handle); }
    HANDLE handle;
};

std::unique_ptr<TRecordFile> TRecordFile::CreateNew(const QString& path, bool& nameTaken,
                                                    int& error) {
    nameTaken = false;
    error = 0;
    const std::wstring name = LongPathName(path);
    // Others may read the record while it grows (the panel's "Открыть запись…", a spreadsheet);
    // nobody else writes to it.
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        error = static_cast<int>(code);
        nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return nullptr;
    }
    return std::unique_ptr<TRecordFile>(new TRecordFile(std::make_unique<TImpl>(handle), path));
}

std::unique_ptr<TRecordFile> TRecordFile::OpenExisting(const QString& path, int& error) {
    error = 0;
    const std::wstring name = LongPathName(path);
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(::GetLastError());
        return nullptr;
    }
    return std::unique_ptr<TRecordFile>(new TRecordFile(std::make_unique<TImpl>(handle), path));
}

TRecordFile::TRecordFile(std::unique_ptr<TImpl> impl, const QString& path)
    : impl(std::move(impl)), path(path) {}

TRecordFile::~TRecordFile() = default;

TRecordFile::TFault TRecordFile::FaultOf(int error) {
    switch (static_cast<DWORD>(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return TFault::NoSpace;
    case diskQuotaExceeded:
        return TFault::Quota;
    case ERROR_ACCESS_DENIED:
        return TFault::NoAccess;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DIRECTORY:
        return TFault::NoFolder;
    case ERROR_WRITE_PROTECT:
        return TFault::ReadOnly;
    case ERROR_FILE_TOO_LARGE:
        return TFault::TooLarge;
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
        return TFault::DeviceError;
    default:
        return TFault::Other;
    }
}

namespace {

// Cuts the file back to `start` where a failed write left it longer: a write that fails need not
// say what it wrote before it failed. Empty when the file ends at `start` again, else why it
// could not be made to.
QString CutBack(HANDLE handle, const LARGE_INTEGER& start) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handle, &size) != 0 && size.QuadPart <= start.QuadPart) {
        return {};
    }
    if (::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0 ||
        ::SetEndOfFile(handle) == 0) {
        return TRecordFile::Reason(static_cast<int>(::GetLastError()));
    }
    return {};
}

} // namespace

TRecordFile::TRefusal TRecordFile::Append(const QByteArray& bytes) {
    const HANDLE handle = impl->handle;
    LARGE_INTEGER start{};
    const LARGE_INTEGER zero{};
    const bool placed = ::SetFilePointerEx(handle, zero, &start, FILE_END) != 0;
    const DWORD placeError = placed ? ERROR_SUCCESS : ::GetLastError();
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        DWORD put = 0;
        DWORD code = ERROR_SUCCESS;
        if (::WriteFile(handle, data, static_cast<DWORD>(left), &put, nullptr) == 0) {
            code = ::GetLastError();
        } else if (put == 0) {
            // A write that takes nothing and says nothing: the disk has no room for it.
            code = ERROR_DISK_FULL;
        }
        if (code != ERROR_SUCCESS) {
            const bool wrote = put > 0 || left < bytes.size();
            return {Reason(static_cast<int>(code)),
                    placed ? CutBack(handle, start)
                           : (wrote ? Reason(static_cast<int>(placeError)) : QString())};
        }
        data += put;
        left -= put;
    }
    return {};
}

QString TRecordFile::Sync() {
    // The row reaches the disk before the next is written, as fdatasync() does on Linux.
    if (::FlushFileBuffers(impl->handle) == 0) {
        return Reason(static_cast<int>(::GetLastError()));
    }
    return {};
}

void TRecordFile::SyncFolder() {
    // NTFS journals a new file's entry in its folder itself; a folder cannot be flushed without
    // the administrator's rights.
}
