#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How the settings file writes its values: numbers in the user's own notation and lists as
// comma text. Pure functions of their arguments; the store reads and writes through them.
class TValueSyntax {
public:
    // Comma text, the form of a list value. The writer quotes only items that hold a comma or
    // a double quote; the reader takes a value as the INI engine delivers it.
    static QString CommaText(const QStringList& items);
    static QStringList SplitCommaText(const QString& text);
    // The value WriteArray stores: the comma text, wrapped in one more pair of double quotes
    // only when the INI read would otherwise strip quotes or blanks that the items need.
    static QString ListValue(const QStringList& items);
    // The items ReadArray gives for a value the INI engine delivered: split, each item trimmed.
    static QStringList ListItems(const QString& value);
    // Drops characters with codes up to 32 from both ends.
    static QString TrimItem(const QString& item);

    // Value syntax. An integer: an optional sign, then decimal digits, or hexadecimal digits
    // after 0x, 0X, x, X or $; nothing when it does not parse or does not fit 32 bits.
    static std::optional<int> ParseInteger(const QString& text);
    // A float: general format with up to 15 significant digits and the locale's separator.
    static QString FloatToText(double value);
    static std::optional<double> ParseFloat(const QString& text);
};
