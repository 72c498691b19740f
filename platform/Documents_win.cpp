#include "platform/Documents.h"

#include <QDir>

// windows.h comes before the shell's header.
// clang-format off
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shlobj.h>
// clang-format on

QString TDocuments::Path() {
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
