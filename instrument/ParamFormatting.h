#pragma once

#include <QString>

// Turns a measured value into panel text: rounded to ten decimals, written in fixed notation,
// then cut (not rounded) to the wanted length, with the user's decimal separator.
class TParamFormatting {
public:
    // Room for `integerCount` integer places (one more when negative) and `decimalCount`
    // decimals; both at least 1.
    QString GetStringFromFloat(double source, int integerCount, int decimalCount) const;
    // `digitsNum` digits in all, "0" when the text reads as zero; at least 1.
    QString GetStringFromFloat(double source, int digitsNum) const;
};
