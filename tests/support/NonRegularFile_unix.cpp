/*
 * Makes the requested kind with POSIX calls, and describes whatever is at a path as text that a
 * test can compare before and after. The description branches on the type lstat reports, giving
 * more detail where a change could hide: entry names for a folder, size, times and a hash for a
 * file.
 */
#include "tests/support/NonRegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 64 shifted left by 20 is 67108864 bytes, well above the one-megabyte limit up to which
// Fingerprint hashes.
constexpr off_t hugeSize = off_t{64} << 20;

QByteArray Name(const QString& path) {
    return QFile::encodeName(path);
}

bool Link(const char* target, const QString& path) {
    return ::symlink(target, Name(path).constData()) == 0;
}

} // namespace

bool MakeNonRegularFile(TNonRegularFile kind, const QString& path) {
    const QString beside = path + QStringLiteral(".target");
    switch (kind) {
    case TNonRegularFile::Fifo:
        return ::mkfifo(Name(path).constData(), 0600) == 0;
    case TNonRegularFile::LinkToZero:
        return Link("/dev/zero", path);
    case TNonRegularFile::LinkToNull:
        return Link("/dev/null", path);
    case TNonRegularFile::Directory:
        return QDir().mkdir(path);
    case TNonRegularFile::LinkToFifo:
        // The target is made first, and && stops before linking if that fails, for instance
        // because a FIFO of that name is left over.
        return ::mkfifo(Name(beside).constData(), 0600) == 0 &&
               Link(Name(beside).constData(), path);
    case TNonRegularFile::LinkToDirectory:
        return QDir().mkdir(beside) && Link(Name(beside).constData(), path);
    case TNonRegularFile::Huge: {
        QFile file(path);
        // Resizing an empty file extends it without writing data, which is what keeps it sparse.
        return file.open(QIODevice::WriteOnly) && file.resize(hugeSize);
    }
    }
    return false;
}

QString Fingerprint(const QString& path) {
    struct stat status = {};
    // lstat looks at a link itself, so a link whose target is gone still counts as present.
    if (::lstat(Name(path).constData(), &status) != 0) {
        return QStringLiteral("missing");
    }
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(Name(path).constData(), target, sizeof target);
        // readlink adds no terminating zero, so the length comes from `n`; a failed call gives an
        // empty target.
        return QStringLiteral("link to ") + QFile::decodeName(QByteArray(target, n < 0 ? 0 : n));
    }
    if (S_ISFIFO(status.st_mode)) {
        return QStringLiteral("fifo");
    }
    if (S_ISDIR(status.st_mode)) {
        // Names only: a change inside a listed file does not show here.
        return QStringLiteral("folder: ") +
               QDir(path)
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                   .join(QChar(','));
    }
    if (S_ISREG(status.st_mode)) {
        // A file past a megabyte is told by its inode, size and times: hashing it would cost
        // more than the test.
        QString text = QStringLiteral("file %1 of %2 bytes, changed %3.%4")
                           .arg(status.st_ino)
                           .arg(status.st_size)
                           .arg(status.st_ctim.tv_sec)
                           .arg(status.st_ctim.tv_nsec);
        // The limit is inclusive: a file of exactly 1048576 bytes is still hashed.
        if (status.st_size <= (off_t{1} << 20)) {
            QFile file(path);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly)) {
                hash.addData(&file);
            }
            text += QStringLiteral(", ") + QString::fromLatin1(hash.result().toHex());
        }
        return text;
    }
    // Printed in octal with the type bits included, so a character device of mode 0666 gives "mode
    // 20666".
    return QStringLiteral("mode %1").arg(status.st_mode, 0, 8);
}
