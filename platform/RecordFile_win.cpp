#include "platform/RecordFile.h"

#include <QDir>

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
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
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
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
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

QString TRecordFile::Reason(int error) {
    switch (static_cast<DWORD>(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return QStringLiteral("на диске нет места");
    case diskQuotaExceeded:
        return QStringLiteral("превышена дисковая квота");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("нет прав на запись");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DIRECTORY:
        return QStringLiteral("папка не найдена");
    case ERROR_WRITE_PROTECT:
        return QStringLiteral("диск доступен только для чтения");
    case ERROR_FILE_TOO_LARGE:
        return QStringLiteral("файл слишком велик");
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
        return QStringLiteral("ошибка ввода-вывода");
    default:
        return QStringLiteral("ошибка %1 (%2)").arg(error).arg(qt_error_string(error));
    }
}

QString TRecordFile::Append(const QByteArray& bytes) {
    const HANDLE handle = impl->handle;
    LARGE_INTEGER start{};
    const LARGE_INTEGER zero{};
    const bool placed = ::SetFilePointerEx(handle, zero, &start, FILE_END) != 0;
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
            if (left < bytes.size() && placed) {
                ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN);
                ::SetEndOfFile(handle);
            }
            return Reason(static_cast<int>(code));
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
