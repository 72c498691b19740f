#include "instrument/ParamFormatting.h"

#include "platform/FormatSettings.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// A finite magnitude in decimal: 0.digits x 10^exponent; no digits for zero.
struct TDecimal {
    std::string digits;
    int exponent = 0;
};

// An unsigned integer in base 10^9, little end first; wide enough for 2^53 x 5^1074, the exact
// decimal of the smallest subnormal double.
class TBigUnsigned {
public:
    explicit TBigUnsigned(std::uint64_t value) {
        do {
            limbs[size++] = static_cast<std::uint32_t>(value % limbBase);
            value /= limbBase;
        } while (value != 0);
    }

    // factor below 2^32, so every step stays inside 64 bits.
    void MultiplyBy(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t product = std::uint64_t{limbs[i]} * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(product % limbBase);
            carry = product / limbBase;
        }
        while (carry != 0 && size < limbs.size()) {
            limbs[size++] = static_cast<std::uint32_t>(carry % limbBase);
            carry /= limbBase;
        }
    }

    void MultiplyByPower(std::uint32_t base, std::uint32_t chunk, int chunkExponent, int exponent) {
        for (; exponent >= chunkExponent; exponent -= chunkExponent) {
            MultiplyBy(chunk);
        }
        std::uint32_t rest = 1;
        for (; exponent > 0; --exponent) {
            rest *= base;
        }
        MultiplyBy(rest);
    }

    std::string Digits() const {
        std::string text;
        for (std::size_t i = size; i-- > 0;) {
            char group[9];
            std::uint32_t limb = limbs[i];
            for (int k = 8; k >= 0; --k) {
                group[k] = static_cast<char>('0' + limb % 10);
                limb /= 10;
            }
            text.append(group, 9);
        }
        const std::size_t first = text.find_first_not_of('0');
        return first == std::string::npos ? std::string() : text.substr(first);
    }

private:
    static constexpr std::uint32_t limbBase = 1'000'000'000;
    std::array<std::uint32_t, 90> limbs{};
    std::size_t size = 0;
};

void StripTrailingZeros(TDecimal& decimal) {
    const std::size_t last = decimal.digits.find_last_not_of('0');
    decimal.digits.resize(last == std::string::npos ? 0 : last + 1);
}

// The exact decimal expansion of a finite double's magnitude: a double is M x 2^E.
TDecimal ExactDecimal(double value) {
    TDecimal decimal;
    if (value == 0) {
        return decimal;
    }
    int binaryExponent = 0;
    const double fraction = std::frexp(std::fabs(value), &binaryExponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    binaryExponent -= 53;
    while ((mantissa & 1u) == 0) {
        mantissa >>= 1;
        ++binaryExponent;
    }
    TBigUnsigned number(mantissa);
    if (binaryExponent > 0) {
        number.MultiplyByPower(2, 1u << 29, 29, binaryExponent);
    } else if (binaryExponent < 0) {
        // M x 2^-k = M x 5^k / 10^k
        number.MultiplyByPower(5, 1220703125u, 13, -binaryExponent);
    }
    decimal.digits = number.Digits();
    decimal.exponent = static_cast<int>(decimal.digits.size()) + std::min(binaryExponent, 0);
    StripTrailingZeros(decimal);
    return decimal;
}

// Keeps the first `keep` digits (keep may be 0 or negative), rounding the rest away.
void RoundDigits(TDecimal& decimal, long long keep, bool tiesToEven) {
    const auto size = static_cast<long long>(decimal.digits.size());
    if (keep >= size) {
        return;
    }
    if (keep < 0) {
        decimal.digits.clear();
        return;
    }
    const auto at = static_cast<std::size_t>(keep);
    const char next = decimal.digits[at];
    bool up = next > '5';
    if (next == '5') {
        const bool beyondHalf = decimal.digits.find_first_not_of('0', at + 1) != std::string::npos;
        const bool lastOdd = at > 0 && (decimal.digits[at - 1] - '0') % 2 == 1;
        up = beyondHalf || !tiesToEven || lastOdd;
    }
    decimal.digits.resize(at);
    if (up) {
        std::size_t i = at;
        while (i > 0 && decimal.digits[i - 1] == '9') {
            decimal.digits[--i] = '0';
        }
        if (i == 0) {
            decimal.digits.insert(decimal.digits.begin(), '1');
            ++decimal.exponent;
        } else {
            ++decimal.digits[i - 1];
        }
    }
    StripTrailingZeros(decimal);
}

QString IntegerText(int value) {
    QString text;
    const bool negative = value < 0;
    long long magnitude = value;
    magnitude = negative ? -magnitude : magnitude;
    do {
        text.prepend(QChar(u'0' + static_cast<char16_t>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? QLatin1Char('-') + text : text;
}

// "0.0000000000": the 18-digit decimal rounded half away from zero at the tenth decimal.
QString FixedText(bool negative, TDecimal decimal, QChar separator) {
    RoundDigits(decimal, static_cast<long long>(decimal.exponent) + 10, false);
    const auto digitAt = [&decimal](int position) {
        return position >= 0 && position < static_cast<int>(decimal.digits.size())
                   ? QLatin1Char(decimal.digits[static_cast<std::size_t>(position)])
                   : QLatin1Char('0');
    };
    QString text;
    // A value that rounds to zero is written without its sign, -0.0 included.
    if (negative && !decimal.digits.empty()) {
        text += QLatin1Char('-');
    }
    if (decimal.exponent <= 0 || decimal.digits.empty()) {
        text += QLatin1Char('0');
    } else {
        for (int i = 0; i < decimal.exponent; ++i) {
            text += digitAt(i);
        }
    }
    text += separator;
    for (int i = 0; i < 10; ++i) {
        text += digitAt(decimal.exponent + i);
    }
    return text;
}

// General format with 15 significant digits, as in 1E20 or -1.5E-7.
QString GeneralText(bool negative, TDecimal decimal, QChar separator) {
    RoundDigits(decimal, 15, false);
    QString text;
    if (negative) {
        text += QLatin1Char('-');
    }
    text += QLatin1Char(decimal.digits.front());
    if (decimal.digits.size() > 1) {
        text += separator;
        text += QLatin1String(decimal.digits.data() + 1,
                              static_cast<qsizetype>(decimal.digits.size() - 1));
    }
    text += QLatin1Char('E');
    text += IntegerText(decimal.exponent - 1);
    return text;
}

// Rounds to ten decimals in extended precision: times 10^10, to the nearest integer with ties to
// even, times the extended constant nearest 10^-10, stored as a double. The sign of zero stays.
double RoundToTenDecimals(double source) {
    // Far up the rounding cannot change what 15 significant digits show, and the product could
    // leave the range of double.
    if (!std::isfinite(source) || std::fabs(source) >= 1e300) {
        return source;
    }
    const long double scaled = std::nearbyint(static_cast<long double>(source) * 1e10L);
    return static_cast<double>(scaled * 1e-10L);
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
    TDecimal decimal = ExactDecimal(value);
    RoundDigits(decimal, 18, true);
    if (!decimal.digits.empty() && decimal.exponent > 18) {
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
