#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The window's typeface: Tahoma. Windows has it of its own. On Linux, Debian's fonts-wine ships a
// free Tahoma with Cyrillic glyphs in a folder that fontconfig does not scan, so the program
// registers it from there; without it the captions fall back to DejaVu Sans, which has Cyrillic
// glyphs too but is a sixth wider.
class TAppFonts {
public:
    // Registers Tahoma once, when the file is present (on Linux; Windows needs nothing). Needs a
    // QGuiApplication.
    static void Register();
    // "Tahoma" when registered or installed, "DejaVu Sans" otherwise.
    static QString Family();
    // The family at `pixelHeight` pixels.
    static QFont Font(int pixelHeight);
    // Font(pixelHeight) when every one of `texts` fits in `room` pixels. Otherwise, where the
    // fallback is the face, DejaVu Sans Condensed when it is installed (fonts-dejavu-extra);
    // then the size stepped down a pixel at a time until every text fits, down to half the size
    // asked for.
    static QFont FittingFont(int pixelHeight, const QStringList& texts, int room);

    // Makes the program see no Tahoma even where it is installed, as a machine without
    // fonts-wine does; the screenshots and the tests of the fallback use it.
    static void SetTahomaHidden(bool hidden);
};
