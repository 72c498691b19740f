#pragma once

#include <QChar>

// The decimal separator of the user's regional settings. Number text is built from it
// explicitly; the C library's locale is never consulted.
class TFormatSettings {
public:
    static QChar DecimalSeparator();
    // Tests switch between comma and full stop without touching the process locale.
    static void SetDecimalSeparator(QChar separator);
    // Back to the user's locale.
    static void Reset();
};
