#include "settings/ValueSyntax.h"

#include "platform/FormatSettings.h"
#include "platform/IniFile.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

namespace {

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// A finite, nonzero value rounded to 15 significant digits: the digits without trailing zeros
// and the decimal exponent of the first one.
struct TDecimal {
    bool negative = false;
    QString digits;
    int exponent = 0;
};

TDecimal DecimalOf(double value) {
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string scientific(buffer, result.ptr);
    // "-d.dddddddddddddde-xx"
    TDecimal decimal;
    decimal.negative = scientific.front() == '-';
    const std::size_t exponentMark = scientific.find('e');
    for (std::size_t i = decimal.negative ? 1 : 0; i < exponentMark; ++i) {
        if (scientific[i] != '.') {
            decimal.digits += QChar(scientific[i]);
        }
    }
    while (decimal.digits.size() > 1 && decimal.digits.endsWith(u'0')) {
        decimal.digits.chop(1);
    }
    for (std::size_t i = exponentMark + 2; i < scientific.size(); ++i) {
        decimal.exponent = decimal.exponent * 10 + (scientific[i] - '0');
    }
    if (scientific[exponentMark + 1] == '-') {
        decimal.exponent = -decimal.exponent;
    }
    return decimal;
}

// "1,5E20", "1E-5"
QString ScientificText(const TDecimal& decimal, QChar separator) {
    QString text = decimal.digits.front();
    if (decimal.digits.size() > 1) {
        text += separator + decimal.digits.mid(1);
    }
    text += u'E';
    if (decimal.exponent < 0) {
        text += u'-';
    }
    return text + QString::number(std::abs(decimal.exponent));
}

// "0,00015", "1500", "12,5"
QString FixedText(const TDecimal& decimal, QChar separator) {
    const QString& digits = decimal.digits;
    const int integerDigits = decimal.exponent + 1;
    if (integerDigits <= 0) {
        return QStringLiteral("0") + separator + QString(-integerDigits, u'0') + digits;
    }
    if (integerDigits >= digits.size()) {
        return digits + QString(integerDigits - digits.size(), u'0');
    }
    return digits.left(integerDigits) + separator + digits.mid(integerDigits);
}

// Copies a run of digits (and, with a separator given, at most one separator as a point) from
// `text` at `i` into `plain`; gives the number of digits.
int TakeDigits(const QString& text, qsizetype& i, std::string& plain, QChar separator = QChar()) {
    int digits = 0;
    bool seenSeparator = separator.isNull();
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            plain += static_cast<char>(text[i].unicode());
            ++digits;
        } else if (text[i] == separator && !seenSeparator) {
            plain += '.';
            seenSeparator = true;
        } else {
            break;
        }
    }
    return digits;
}

// The float in the user's notation as the C notation from_chars reads, when it is one: an
// optional sign, digits with at most one separator, an optional exponent, nothing else.
std::optional<std::string> PlainNumber(const QString& text, QChar separator) {
    std::string plain;
    qsizetype i = 0;
    const qsizetype size = text.size();
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') {
            plain += '-';
        }
        ++i;
    }
    if (TakeDigits(text, i, plain, separator) == 0) {
        return std::nullopt;
    }
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        plain += 'e';
        ++i;
        if (i < size && (text[i] == u'+' || text[i] == u'-')) {
            plain += static_cast<char>(text[i].unicode());
            ++i;
        }
        if (TakeDigits(text, i, plain) == 0) {
            return std::nullopt;
        }
    }
    if (i != size) {
        return std::nullopt;
    }
    return plain;
}

// Reads the quoted item that opens at `open`, doubled quotes standing for one, into `items`.
// Gives the closing quote's place; without one, the rest less its last character is the last
// item, and nothing is given.
std::optional<qsizetype> TakeQuotedItem(const QString& text, qsizetype open, QStringList& items) {
    QString item;
    for (qsizetype j = open + 1; j < text.size(); ++j) {
        if (text[j] != u'"') {
            item += text[j];
        } else if (j + 1 < text.size() && text[j + 1] == u'"') {
            item += u'"';
            ++j;
        } else {
            items.append(item);
            return j;
        }
    }
    const QString rest = text.mid(open + 1);
    items.append(rest.size() <= 1 ? QString() : rest.left(rest.size() - 1));
    return std::nullopt;
}

} // namespace

std::optional<int> TValueSyntax::ParseInteger(const QString& text) {
    const qsizetype size = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < size && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i == size) {
        return std::nullopt;
    }
    constexpr qint64 limit = qint64(1) << 31;
    qint64 magnitude = 0;
    for (; i < size; ++i) {
        const char16_t c = text[i].unicode();
        int digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    if (negative) {
        return static_cast<int>(-magnitude);
    }
    if (magnitude == limit) {
        return std::nullopt;
    }
    return static_cast<int>(magnitude);
}

// Fixed notation while the decimal exponent lies from -4 to 14, scientific outside it.
QString TValueSyntax::FloatToText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    const TDecimal decimal = DecimalOf(value);
    const QChar separator = TFormatSettings::DecimalSeparator();
    const int integerDigits = decimal.exponent + 1;
    const QString sign = decimal.negative ? QStringLiteral("-") : QString();
    if (integerDigits > 15 || integerDigits < -3) {
        return sign + ScientificText(decimal, separator);
    }
    return sign + FixedText(decimal, separator);
}

std::optional<double> TValueSyntax::ParseFloat(const QString& text) {
    const std::optional<std::string> plain = PlainNumber(text, TFormatSettings::DecimalSeparator());
    if (!plain) {
        return std::nullopt;
    }
    double value = 0;
    const char* const end = plain->data() + plain->size();
    const std::from_chars_result result = std::from_chars(plain->data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

QString TValueSyntax::CommaText(const QStringList& items) {
    if (items.isEmpty()) {
        return QString();
    }
    if (items.size() == 1 && items.front().isEmpty()) {
        return QStringLiteral("\"\"");
    }
    QString text;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += u',';
        }
        const QString& item = items[i];
        if (item.contains(u',') || item.contains(u'"')) {
            QString quoted = item;
            quoted.replace(u'"', QStringLiteral("\"\""));
            text += u'"' + quoted + u'"';
        } else {
            text += item;
        }
    }
    return text;
}

QStringList TValueSyntax::SplitCommaText(const QString& text) {
    QStringList items;
    const qsizetype size = text.size();
    if (size == 0) {
        return items;
    }
    qsizetype i = 0;
    while (true) {
        if (text[i] == u'"') {
            const std::optional<qsizetype> close = TakeQuotedItem(text, i, items);
            if (!close) {
                return items;
            }
            i = *close + 1;
        } else {
            qsizetype comma = text.indexOf(u',', i);
            if (comma < 0) {
                comma = size;
            }
            items.append(text.mid(i, comma - i));
            i = comma;
        }
        if (i >= size) {
            return items;
        }
        if (text[i] == u',') {
            ++i;
            if (i >= size) {
                items.append(QString());
                return items;
            }
        }
    }
}

QString TValueSyntax::TrimItem(const QString& item) {
    qsizetype first = 0;
    qsizetype last = item.size();
    while (first < last && item[first].unicode() <= 32) {
        ++first;
    }
    while (last > first && item[last - 1].unicode() <= 32) {
        --last;
    }
    return item.mid(first, last - first);
}

QStringList TValueSyntax::ListItems(const QString& value) {
    QStringList items = SplitCommaText(value);
    for (QString& item : items) {
        item = TrimItem(item);
    }
    return items;
}

QString TValueSyntax::ListValue(const QStringList& items) {
    QString plain = CommaText(items);
    QStringList expected;
    for (const QString& item : items) {
        expected.append(TrimItem(item));
    }
    // A value such as "a,b","c,d" or "" loses its outer quotes on reading; the extra pair is
    // what the read strips, and the comma text inside comes back whole.
    if (ListItems(TIniFile::Unquote(plain)) == expected) {
        return plain;
    }
    return u'"' + plain + u'"';
}
