#include "platform/Documents.h"

#include <QDir>
#include <QStandardPaths>

QString TDocuments::Path() {
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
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
