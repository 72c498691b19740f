#include "platform/Documents.h"

#include "platform/NamedFile.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Qt reads user-dirs.dirs with a plain open and to its end: a FIFO there would hold both
// programs at their start for good, deaf to SIGTERM, and /dev/zero would never end. Only a
// regular file of a sane size is left for Qt to read; anything else is as if it were missing.
bool UserDirsReadable() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    const TNamedFile::TKind kind =
        TNamedFile::Kind(config + QStringLiteral("/user-dirs.dirs"), TNamedFile::settingsLimit);
    return kind == TNamedFile::TKind::Regular || kind == TNamedFile::TKind::Missing;
}

} // namespace

QString TDocuments::Path() {
    QString path = UserDirsReadable()
                       ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                       : QDir::homePath() + QStringLiteral("/Documents");
    if (path.isEmpty()) {
        return path;
    }
    // Qt gives "//Documents" when HOME is unset; settle on one separator between pieces.
    QString clean = QDir::cleanPath(path);
    if (clean.endsWith(u'/')) {
        clean.chop(1);
    }
    return QDir::toNativeSeparators(clean);
}
