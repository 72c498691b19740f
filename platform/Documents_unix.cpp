#include "platform/Documents.h"

#include "platform/NamedFile.h"
#include "platform/OutsideText.h"

#include <QDir>
#include <QStandardPaths>
#include <pwd.h>
#include <unistd.h>
#include <vector>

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

// The home in the user's entry of the system (a service's unit may give no HOME); empty when
// there is none.
QString HomeOfUser() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return QString();
    }
    return QFile::decodeName(found->pw_dir);
}

QString Clean(const QString& path) {
    QString clean = QDir::cleanPath(path);
    if (clean.endsWith(u'/') && clean.size() > 1) {
        clean.chop(1);
    }
    return clean;
}

} // namespace

TDocuments::TFolder TDocuments::Find() {
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        // Qt would take the root for a home: the settings would go to /Documents.
        const QString own = HomeOfUser();
        if (!QDir::isAbsolutePath(own)) {
            return {QString(), QStringLiteral("переменная HOME не задана, а в системе нет записи "
                                              "о пользователе с его домашней папкой")};
        }
        return {Clean(own + QStringLiteral("/Documents")), QString()};
    }
    if (!QDir::isAbsolutePath(home)) {
        return {QString(), QStringLiteral("переменная HOME («%1») — не полный путь")
                               .arg(TOutsideText::Escaped(home))};
    }
    QString path = UserDirsReadable()
                       ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                       : QString();
    if (!QDir::isAbsolutePath(path)) {
        path = home + QStringLiteral("/Documents");
    }
    return {Clean(path), QString()};
}
