#include "platform/NamedFile.h"

#include "platform/Handle_win.h"
#include "platform/LongPath_win.h"
#include "platform/OwnerOnlyFile.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <utility>

// Windows keeps names of its own for what is no file: "CON", "NUL", "COM1" (in any folder, with
// any extension, as the system has it), "\\.\COM3", "\\.\pipe\...". Reading the console or a pipe
// would wait for ever, and opening a port raises its lines; such names are known from the name
// alone, before anything is opened. Everything else is opened without reading to see what it is
// (a file of the disk, a folder, a pipe, a device; links and junctions followed), and only a file
// of the disk is read.

namespace {

using TKind = TNamedFile::TKind;

// A file that is there, opened, and what it is.
struct TLook {
    TKind kind = TKind::Missing;
    THandle handle;
    qint64 size = 0;
};

TKind KindOfError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        return TKind::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return TKind::NoAccess;
    case ERROR_PIPE_BUSY:
        // A link that leads to a named pipe, all of whose instances are taken.
        return TKind::Fifo;
    default:
        return TKind::Unreadable;
    }
}

TKind KindOfType(DWORD type) {
    switch (type) {
    case FILE_TYPE_DISK:
        return TKind::Regular;
    case FILE_TYPE_PIPE:
        return TKind::Fifo;
    case FILE_TYPE_CHAR:
        return TKind::Device;
    default:
        return ::GetLastError() == NO_ERROR ? TKind::OtherKind : TKind::Unreadable;
    }
}

// Opens what `path` names with `access` (links and junctions followed; a folder too) and says
// what it is; nothing is read. A name of a device of the system's is not opened at all.
TLook Look(const QString& path, DWORD access) {
    TLook look;
    if (path.isEmpty()) {
        return look;
    }
    const std::wstring name = LongPathName(path);
    switch (DeviceNameOf(name)) {
    case TDeviceName::Pipe:
        look.kind = TKind::Fifo;
        return look;
    case TDeviceName::Device:
        look.kind = TKind::Device;
        return look;
    case TDeviceName::None:
        break;
    }
    look.handle.Reset(::CreateFileW(name.c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!look.handle.Valid()) {
        look.kind = KindOfError(::GetLastError());
        return look;
    }
    look.kind = KindOfType(::GetFileType(look.handle.Get()));
    if (look.kind != TKind::Regular) {
        look.handle.Reset();
        return look;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(look.handle.Get(), &info) == 0) {
        look.kind = TKind::Unreadable;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        look.kind = TKind::Directory;
    } else {
        look.size = static_cast<qint64>((static_cast<quint64>(info.nFileSizeHigh) << 32) |
                                        info.nFileSizeLow);
    }
    if (look.kind != TKind::Regular) {
        look.handle.Reset();
    }
    return look;
}

// The regular file of `look` to its end, as long as it stays within `limit`: it may have grown
// since its size was read, so one byte past the bound tells a file too large.
TKind ReadWhole(const TLook& look, qint64 limit, QByteArray& bytes) {
    bytes.resize(static_cast<qsizetype>(std::min(look.size, limit) + 1));
    qsizetype got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got > limit) {
                break;
            }
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit + 1, qint64{got} * 2)));
        }
        DWORD n = 0;
        if (::ReadFile(look.handle.Get(), bytes.data() + got,
                       static_cast<DWORD>(bytes.size() - got), &n, nullptr) == 0) {
            bytes.fill('\0');
            return TKind::Unreadable;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    if (got > limit) {
        bytes.fill('\0');
        return TKind::TooLarge;
    }
    bytes.truncate(got);
    return TKind::Regular;
}

} // namespace

TNamedFile::TContent TNamedFile::Read(const QString& path, qint64 limit) {
    TContent content;
    const TLook look = Look(path, GENERIC_READ);
    content.kind = look.kind;
    if (content.kind != TKind::Regular) {
        return content;
    }
    if (look.size > limit) {
        content.kind = TKind::TooLarge;
        return content;
    }
    QByteArray bytes;
    content.kind = ReadWhole(look, limit, bytes);
    if (content.kind != TKind::Regular) {
        return content;
    }
    content.bytes = std::move(bytes);
    // Anyone but the owner, the system and the administrators, by the file's access list.
    content.othersMayRead = TOwnerOnlyFile::OthersMayRead(path);
    return content;
}

TNamedFile::TKind TNamedFile::Open(QFile& file, const QString& path) {
    TLook look = Look(path, GENERIC_READ);
    if (look.kind != TKind::Regular) {
        return look.kind;
    }
    // The file that was looked at is the one read: its handle becomes the QFile's, in binary.
    const int descriptor =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(look.handle.Get()), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        return TKind::Unreadable;
    }
    look.handle.Release();
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::_close(descriptor);
        return TKind::Unreadable;
    }
    return TKind::Regular;
}

TNamedFile::TKind TNamedFile::Kind(const QString& path, qint64 limit) {
    const TLook look = Look(path, FILE_READ_ATTRIBUTES);
    if (look.kind == TKind::Regular && limit > 0 && look.size > limit) {
        return TKind::TooLarge;
    }
    return look.kind;
}

TNamedFile::TKind TNamedFile::FolderKind(const QString& path) {
    return Kind(path);
}
