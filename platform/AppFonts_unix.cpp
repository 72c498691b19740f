/*
 * Adds the Tahoma file from Wine's font folder to Qt's fonts, trying once per process.
 */
#include "platform/AppFonts.h"

#include <QFile>
#include <QFontDatabase>

namespace {
const char* const tahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
} // namespace

void TAppFonts::Register() {
    static bool done = false;
    if (done) {
        return;
    }
    // Set before the check, so a missing file is not looked for again.
    done = true;
    if (QFile::exists(QString::fromLatin1(tahomaFile))) {
        QFontDatabase::addApplicationFont(QString::fromLatin1(tahomaFile));
    }
}
