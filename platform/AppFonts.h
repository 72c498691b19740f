#pragma once

#include <QFont>
#include <QString>

// The window's typeface. Debian's fonts-wine ships a free Tahoma with Cyrillic glyphs in a folder
// that fontconfig does not scan, so the program registers it from there; without it the
// captions fall back to DejaVu Sans, which has Cyrillic glyphs too.
class TAppFonts {
public:
    // Registers Tahoma once, when the file is present. Needs a QGuiApplication.
    static void Register();
    // "Tahoma" when registered or installed, "DejaVu Sans" otherwise.
    static QString Family();
    // The family at `pixelHeight` pixels.
    static QFont Font(int pixelHeight);
};
