#include "platform/AppFonts.h"

#include <QFile>
#include <QFontDatabase>

namespace {
const char* const tahomaFile = "/usr/share/wine/fonts/tahoma.ttf";
}

void TAppFonts::Register() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (QFile::exists(QString::fromLatin1(tahomaFile))) {
        QFontDatabase::addApplicationFont(QString::fromLatin1(tahomaFile));
    }
}

QString TAppFonts::Family() {
    const QString tahoma = QStringLiteral("Tahoma");
    return QFontDatabase::families().contains(tahoma) ? tahoma : QStringLiteral("DejaVu Sans");
}

QFont TAppFonts::Font(int pixelHeight) {
    QFont font(Family());
    font.setPixelSize(pixelHeight);
    return font;
}
