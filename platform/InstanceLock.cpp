#include "platform/InstanceLock.h"

#include <QDir>

TInstanceLock::TInstanceLock(const QString& folder) {
    QDir().mkpath(folder);
    file = std::make_unique<QLockFile>(folder + QStringLiteral("/.lock"));
    // Only a dead holder's lock is stale, however old.
    file->setStaleLockTime(0);
}

bool TInstanceLock::TryLock() {
    return file->tryLock(0);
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
