#include "tests/support/NonRegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Windows makes only a folder and a huge file here: it has no FIFO a plain open waits on and no
// /dev, and a symbolic link needs a right a plain user has not.

bool MakeNonRegularFile(TNonRegularFile kind, const QString& path) {
    switch (kind) {
    case TNonRegularFile::Directory:
        return QDir().mkdir(path);
    case TNonRegularFile::Huge: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(qint64{64} << 20);
    }
    default:
        return false;
    }
}

QString Fingerprint(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return QStringLiteral("missing");
    }
    if (info.isDir()) {
        return QStringLiteral("folder: ") +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                   .join(QChar(','));
    }
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly)) {
        hash.addData(&file);
    }
    return QStringLiteral("file of %1 bytes, %2")
        .arg(info.size())
        .arg(QString::fromLatin1(hash.result().toHex()));
}
