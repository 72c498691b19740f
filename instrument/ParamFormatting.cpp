#include "instrument/ParamFormatting.h"

#include "instrument/TenDecimals.h"
#include "platform/FormatSettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr int significantDigits = 18;

// A finite magnitude in decimal: 0.d1d2...dcount x 10^exponent; no digits for zero.
struct TDecimal {
    std::array<char, significantDigits + 1> digits{};
    int count = 0;
    int exponent = 0;
};

// Keeps the first `keep` digits (keep may be 0 or negative) and rounds the rest away; digits
// beyond `count` are zero. Trailing zeros are dropped.
void RoundDigits(TDecimal& decimal, long long keep, bool tiesToEven) {
    char* digits = decimal.digits.data();
    int& count = decimal.count;
    if (keep < count) {
        if (keep < 0) {
            count = 0;
            return;
        }
        const int at = static_cast<int>(keep);
        const char next = digits[at];
        bool up = next > '5';
        if (next == '5') {
            const bool beyondHalf =
                std::any_of(digits + at + 1, digits + count, [](char d) { return d != '0'; });
            const bool lastOdd = at > 0 && (digits[at - 1] - '0') % 2 == 1;
            up = beyondHalf || !tiesToEven || lastOdd;
        }
        count = at;
        if (up) {
            int i = at;
            while (i > 0 && digits[i - 1] == '9') {
                --i;
            }
            if (i == 0) {
                digits[0] = '1';
                count = 1;
                ++decimal.exponent;
            } else {
                ++digits[i - 1];
                count = i;
            }
        }
    }
    while (count > 0 && digits[count - 1] == '0') {
        --count;
    }
}

// The first 18 significant digits of a finite double's magnitude. The library rounds the exact
// binary value half to even, as the first of this system's two roundings wants.
TDecimal RoundedDecimal(double value) {
    TDecimal decimal;
    if (value == 0) {
        return decimal;
    }
    // "d.ddddddddddddddddde+xx"
    std::array<char, 32> text{};
    const std::to_chars_result written =
        std::to_chars(text.data(), text.data() + text.size(), std::fabs(value),
                      std::chars_format::scientific, significantDigits - 1);
    decimal.digits[0] = text[0];
    std::copy_n(text.data() + 2, significantDigits - 1, decimal.digits.data() + 1);
    decimal.count = significantDigits;
    const char* exponentText = text.data() + significantDigits + 2;
    if (*exponentText == '+') {
        ++exponentText;
    }
    std::from_chars(exponentText, written.ptr, decimal.exponent);
    ++decimal.exponent;
    RoundDigits(decimal, significantDigits, true); // drops trailing zeros
    return decimal;
}

// Text of at most a few dozen characters, put together without reallocating.
class TTextBuffer {
public:
    void Add(QChar c) {
        if (length < buffer.size()) {
            buffer[length++] = c;
        }
    }
    void Add(char c) { Add(QLatin1Char(c)); }
    QString Text() const { return QString(buffer.data(), static_cast<qsizetype>(length)); }

private:
    std::array<QChar, 64> buffer{};
    std::size_t length = 0;
};

void AddInteger(TTextBuffer& text, int value) {
    std::array<char, 12> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    for (const char* c = digits.data(); c != end; ++c) {
        text.Add(*c);
    }
}

// "0.0000000000": the 18-digit decimal rounded half away from zero at the tenth decimal.
QString FixedText(bool negative, TDecimal decimal, QChar separator) {
    RoundDigits(decimal, static_cast<long long>(decimal.exponent) + 10, false);
    const auto digitAt = [&decimal](int position) {
        return position >= 0 && position < decimal.count
                   ? decimal.digits[static_cast<std::size_t>(position)]
                   : '0';
    };
    TTextBuffer text;
    // A value that rounds to zero is written without its sign, -0.0 included.
    if (negative && decimal.count > 0) {
        text.Add('-');
    }
    if (decimal.exponent <= 0 || decimal.count == 0) {
        text.Add('0');
    } else {
        for (int i = 0; i < decimal.exponent; ++i) {
            text.Add(digitAt(i));
        }
    }
    text.Add(separator);
    for (int i = 0; i < 10; ++i) {
        text.Add(digitAt(decimal.exponent + i));
    }
    return text.Text();
}

// General format with 15 significant digits, as in 1E20 or -1.5E-7.
QString GeneralText(bool negative, TDecimal decimal, QChar separator) {
    RoundDigits(decimal, 15, false);
    TTextBuffer text;
    if (negative) {
        text.Add('-');
    }
    text.Add(decimal.digits[0]);
    if (decimal.count > 1) {
        text.Add(separator);
        for (int i = 1; i < decimal.count; ++i) {
            text.Add(decimal.digits[static_cast<std::size_t>(i)]);
        }
    }
    text.Add('E');
    AddInteger(text, decimal.exponent - 1);
    return text.Text();
}

// The value written with the pattern "0.0000000000"; 10^18 and above in general format.
QString TenDecimalsText(double value, QChar separator) {
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    const bool negative = std::signbit(value);
    if (std::isinf(value)) {
        return negative ? QStringLiteral("-INF") : QStringLiteral("INF");
    }
    const TDecimal decimal = RoundedDecimal(value);
    if (decimal.count > 0 && decimal.exponent > significantDigits) {
        return GeneralText(negative, decimal, separator);
    }
    return FixedText(negative, decimal, separator);
}

QString Left(const QString& text, long long count) {
    return text.left(static_cast<qsizetype>(std::clamp<long long>(count, 0, text.size())));
}

// Whether `text` reads back as the number zero: a sign, digits with at most one separator, all
// of them 0, and an optional exponent.
bool ReadsAsZero(const QString& text, QChar separator) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ++i;
    }
    int digits = 0;
    bool seenSeparator = false;
    for (; i < text.size(); ++i) {
        if (text[i] == u'0') {
            ++digits;
        } else if (text[i] == separator && !seenSeparator) {
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i == text.size()) {
        return true;
    }
    if (text[i] != u'E' && text[i] != u'e') {
        return false;
    }
    ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace

QString TParamFormatting::GetStringFromFloat(double source, int integerCount,
                                             int decimalCount) const {
    const QChar separator = TFormatSettings::DecimalSeparator();
    // One more place for the minus sign; -0.0 is not below zero.
    const long long width = static_cast<long long>(integerCount) + (source < 0 ? 1 : 0);
    QString text =
        Left(TenDecimalsText(RoundToTenDecimals(source), separator), width + decimalCount + 1);
    // A negative value that rounded to zero lost its sign: give back the reserved place.
    if (width >= 1 && width <= text.size() &&
        text[static_cast<qsizetype>(width - 1)] == separator) {
        text = Left(text, width + decimalCount);
    }
    return text;
}

QString TParamFormatting::GetStringFromFloat(double source, int digitsNum) const {
    const QChar separator = TFormatSettings::DecimalSeparator();
    long long count = digitsNum;
    if (source - std::trunc(source) != 0) {
        ++count;
    }
    if (source < 0) {
        ++count;
    }
    QString text = Left(TenDecimalsText(RoundToTenDecimals(source), separator), count);
    if (count >= 1 && count <= text.size() &&
        text[static_cast<qsizetype>(count - 1)] == separator) {
        text = Left(text, count - 1);
    }
    return ReadsAsZero(text, separator) ? QStringLiteral("0") : text;
}
