#include "platform/Documents.h"

#include "platform/OutsideText.h"

#include <QDir>

// windows.h comes before the shell's headers.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

namespace {

// A drive's folder ("C:/...") or a share's ("//server/share/..."), and a name of the device
// namespace ("//./pipe/x"), which the settings' own checks tell for what it is. A path without
// either would be relative: to the folder the program started in, or to its drive's root.
bool IsFullPath(const QString& path) {
    if (path.size() >= 3 && path[0].isLetter() && path[1] == u':' && path[2] == u'/') {
        return true;
    }
    if (path.startsWith(QStringLiteral("//./")) || path.startsWith(QStringLiteral("//?/"))) {
        return path.size() > 4;
    }
    // A share is a server and a name on it.
    const qsizetype slash = path.startsWith(QStringLiteral("//")) ? path.indexOf(u'/', 2) : -1;
    return slash > 2 && slash + 1 < path.size();
}

// `path` with Qt's '/', without a trailing one but a root's ("C:/").
QString Clean(const QString& path) {
    const QString forward = QDir::fromNativeSeparators(path);
    // The device namespace has no "." to clean, and cleanPath would take "//./" for one.
    QString clean =
        forward.startsWith(QStringLiteral("//./")) || forward.startsWith(QStringLiteral("//?/"))
            ? forward
            : QDir::cleanPath(forward);
    if (clean.endsWith(u'/') && clean.size() > 3) {
        clean.chop(1);
    }
    return clean;
}

TDocuments::TFolder Checked(const QString& path, const QString& whose) {
    const QString clean = Clean(path);
    if (!IsFullPath(clean)) {
        return {QString(), QStringLiteral("%1 «%2», а это не полный путь")
                               .arg(whose, TOutsideText::Escaped(path))};
    }
    return {clean, QString()};
}

} // namespace

TDocuments::TFolder TDocuments::Find() {
    // The demo (varnel-demo.exe) keeps its settings in a home of its own, as XDG_DOCUMENTS_DIR
    // does for tools/run.sh on Linux, so that the user's own Documents\Orlamet stays untouched.
    // Read only when set: everyone else gets the shell's folder.
    const QString demo = qEnvironmentVariable("VARNEL_DOCUMENTS_DIR");
    if (!demo.isEmpty()) {
        return Checked(demo, QStringLiteral("переменная VARNEL_DOCUMENTS_DIR называет её"));
    }
    // The shell's own answer, which follows a Documents folder the user moved (to another
    // drive, to OneDrive), of any length, and whether or not it is there yet: it is made as on
    // Linux, or its absence is told as the settings' folder missing.
    PWSTR found = nullptr;
    const HRESULT result =
        ::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DONT_VERIFY, nullptr, &found);
    const QString path = found != nullptr ? QString::fromWCharArray(found) : QString();
    ::CoTaskMemFree(found);
    if (FAILED(result)) {
        return {QString(), QStringLiteral("система не называет её (%1)")
                               .arg(qt_error_string(static_cast<int>(result)).trimmed())};
    }
    return Checked(path, QStringLiteral("система называет её"));
}
