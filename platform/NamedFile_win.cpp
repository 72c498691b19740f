#include "platform/NamedFile.h"

#include "platform/OwnerOnlyFile.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

// Windows has no FIFO a plain open waits on, and its devices are not named by paths of the file
// system; what is left to refuse is a folder, a file too large, and anything that is no file.

namespace {

using TKind = TNamedFile::TKind;

TKind InfoKind(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return TKind::Missing;
    }
    if (info.isDir()) {
        return TKind::Directory;
    }
    if (!info.isFile()) {
        return TKind::OtherKind;
    }
    return TKind::Regular;
}

} // namespace

TNamedFile::TContent TNamedFile::Read(const QString& path, qint64 limit) {
    TContent content;
    QFile file;
    content.kind = Open(file, path);
    if (content.kind != TKind::Regular) {
        return content;
    }
    if (file.size() > limit) {
        content.kind = TKind::TooLarge;
        return content;
    }
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError) {
        content.kind = TKind::Unreadable;
        return content;
    }
    if (bytes.size() > limit) {
        bytes.fill('\0');
        content.kind = TKind::TooLarge;
        return content;
    }
    content.bytes = std::move(bytes);
    // Anyone but the owner, the system and the administrators, by the file's access list.
    content.othersMayRead = TOwnerOnlyFile::OthersMayRead(path);
    return content;
}

TNamedFile::TKind TNamedFile::Open(QFile& file, const QString& path) {
    const TKind kind = InfoKind(path);
    if (kind != TKind::Regular) {
        return kind;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return file.error() == QFileDevice::PermissionsError ? TKind::NoAccess : TKind::Unreadable;
    }
    return TKind::Regular;
}

TNamedFile::TKind TNamedFile::Kind(const QString& path, qint64 limit) {
    const TKind kind = InfoKind(path);
    if (kind == TKind::Regular && limit > 0 && QFileInfo(path).size() > limit) {
        return TKind::TooLarge;
    }
    return kind;
}

TNamedFile::TKind TNamedFile::FolderKind(const QString& path) {
    return Kind(path);
}
