#include "platform/InstanceLock.h"

#include "platform/Documents.h"
#include "platform/NamedFile.h"

#include <QDir>
#include <QStorageInfo>

TInstanceLock::TInstanceLock(const QString& folder, const QString& name)
    : folder(folder), lockPath(folder.isEmpty() ? QString() : folder + QChar('/') + name) {
    QDir().mkpath(folder);
    file = std::make_unique<QLockFile>(lockPath);
    // Only a dead holder's lock is stale, however old.
    file->setStaleLockTime(0);
}

bool TInstanceLock::CheckPlace() {
    if (folder.isEmpty()) {
        // A profile's folder is in the Documents folder, which the system cannot name.
        failure = QStringLiteral("не найдена папка «Документы»: %1").arg(TDocuments::Find().why);
        return false;
    }
    const QString notFolder = TNamedFile::WhyNotFolder(TNamedFile::FolderKind(folder));
    if (!notFolder.isEmpty()) {
        failure = QStringLiteral("папка %1 недоступна: %2")
                      .arg(QDir::toNativeSeparators(folder), notFolder);
        return false;
    }
    const TNamedFile::TKind kind = TNamedFile::Kind(lockPath);
    if (kind != TNamedFile::TKind::Missing && kind != TNamedFile::TKind::Regular) {
        failure = QStringLiteral("файл блокировки %1 не годится: %2")
                      .arg(QDir::toNativeSeparators(lockPath), TNamedFile::Why(kind));
        return false;
    }
    return true;
}

bool TInstanceLock::TryLock() {
    heldByOther = false;
    failure.clear();
    if (!CheckPlace()) {
        return false;
    }
    if (file->tryLock(0)) {
        return true;
    }
    const QString name = QDir::toNativeSeparators(lockPath);
    switch (file->error()) {
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
        heldByOther = true;
        break;
    case QLockFile::PermissionError:
        failure = QStringLiteral("не удаётся создать файл блокировки %1: нет прав на запись в "
                                 "папку")
                      .arg(name);
        break;
    case QLockFile::UnknownError:
        // QLockFile says no more than this for a file it made but could not write: a full disk.
        failure = QStorageInfo(folder).bytesAvailable() <= 0
                      ? QStringLiteral("не удаётся создать файл блокировки %1: на диске нет места")
                            .arg(name)
                      : QStringLiteral("не удаётся создать файл блокировки %1").arg(name);
        break;
    }
    return false;
}

QString TInstanceLock::Holder() const {
    qint64 pid = 0;
    QString host;
    QString application;
    if (!file->getLockInfo(&pid, &host, &application) || pid <= 0) {
        return QString();
    }
    return application.isEmpty() ? QStringLiteral("процесс %1").arg(pid)
                                 : QStringLiteral("процесс %1 (%2)").arg(pid).arg(application);
}

qint64 TInstanceLock::HolderPid() const {
    qint64 pid = 0;
    QString host;
    QString application;
    return file->getLockInfo(&pid, &host, &application) && pid > 0 ? pid : 0;
}

void TInstanceLock::Unlock() {
    file->unlock();
}
