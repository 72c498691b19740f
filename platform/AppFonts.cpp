#include "platform/AppFonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>

namespace {
bool tahomaHidden = false;

bool Fits(const QFont& font, const QStringList& texts, int room) {
    const QFontMetrics metrics(font);
    return std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
        return metrics.horizontalAdvance(text) <= room;
    });
}
} // namespace

QString TAppFonts::Family() {
    const QString tahoma = QStringLiteral("Tahoma");
    return !tahomaHidden && QFontDatabase::families().contains(tahoma)
               ? tahoma
               : QStringLiteral("DejaVu Sans");
}

QFont TAppFonts::Font(int pixelHeight) {
    QFont font(Family());
    font.setPixelSize(pixelHeight);
    return font;
}

QFont TAppFonts::FittingFont(int pixelHeight, const QStringList& texts, int room) {
    QFont font = Font(pixelHeight);
    if (Fits(font, texts, room)) {
        return font;
    }
    const QString condensed = QStringLiteral("DejaVu Sans Condensed");
    if (font.family() != QStringLiteral("Tahoma") &&
        QFontDatabase::families().contains(condensed)) {
        font = QFont(condensed);
        font.setPixelSize(pixelHeight);
    }
    for (int size = pixelHeight - 1;
         size >= std::max(1, pixelHeight / 2) && !Fits(font, texts, room); --size) {
        font.setPixelSize(size);
    }
    return font;
}

void TAppFonts::SetTahomaHidden(bool hidden) {
    tahomaHidden = hidden;
}
