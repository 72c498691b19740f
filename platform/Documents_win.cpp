#include "platform/Documents.h"

#include <QDir>

// windows.h comes before the shell's header.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
// clang-format on

QString TDocuments::Path() {
    // The demo (varnel-demo.exe) keeps its settings in a home of its own, as XDG_DOCUMENTS_DIR
    // does for tools/run.sh on Linux, so that the user's own Documents\Orlamet stays untouched.
    // Read only when set: everyone else gets the shell's folder.
    const QString demo = qEnvironmentVariable("VARNEL_DOCUMENTS_DIR");
    if (!demo.isEmpty()) {
        QString clean = QDir::cleanPath(QDir::fromNativeSeparators(demo));
        if (clean.endsWith(u'/') && clean.size() > 3) {
            clean.chop(1);
        }
        return clean;
    }
    // The shell's own answer, which follows a Documents folder the user moved (to another
    // drive, to OneDrive).
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
        return QString();
    }
    QString clean = QDir::cleanPath(QString::fromWCharArray(path));
    // "C:/" stays as it is: the root keeps its separator.
    if (clean.endsWith(u'/') && clean.size() > 3) {
        clean.chop(1);
    }
    return clean;
}
