#include "instrument/ParamFormatting.h"

#include "platform/FormatSettings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

__extension__ typedef unsigned __int128 TUInt128;

constexpr int significantDigits = 18;

// A finite magnitude in decimal: 0.d1d2...dcount x 10^exponent; no digits for zero.
struct TDecimal {
    std::array<char, significantDigits + 1> digits{};
    int count = 0;
    int exponent = 0;
};

// Keeps the first `keep` of `count` digits (keep may be 0 or negative) and rounds the rest away;
// digits beyond `count` are zero. Trailing zeros are dropped.
void RoundDigits(char* digits, int& count, int& exponent, long long keep, bool tiesToEven) {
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
                ++exponent;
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

void RoundDigits(TDecimal& decimal, long long keep, bool tiesToEven) {
    RoundDigits(decimal.digits.data(), decimal.count, decimal.exponent, keep, tiesToEven);
}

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

// M x 2^E written out exactly, then rounded: works for every double.
TDecimal RoundedDecimalExact(std::uint64_t mantissa, int binaryExponent) {
    TBigUnsigned number(mantissa);
    if (binaryExponent > 0) {
        number.MultiplyByPower(2, 1u << 29, 29, binaryExponent);
    } else if (binaryExponent < 0) {
        // M x 2^-k = M x 5^k / 10^k
        number.MultiplyByPower(5, 1220703125u, 13, -binaryExponent);
    }
    std::string digits = number.Digits();
    int count = static_cast<int>(digits.size());
    int exponent = count + std::min(binaryExponent, 0);
    RoundDigits(digits.data(), count, exponent, significantDigits, true);
    TDecimal decimal;
    std::copy(digits.begin(), digits.begin() + count, decimal.digits.begin());
    decimal.count = count;
    decimal.exponent = exponent;
    return decimal;
}

constexpr auto powersOfFive = [] {
    std::array<TUInt128, 32> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] * 5;
    }
    return powers;
}();

// The same in 128-bit integers for magnitudes from about 10^-13 up to 10^18, which covers every
// value the rounding to ten decimals leaves in fixed notation. False when out of its reach.
bool RoundedDecimalFast(std::uint64_t mantissa, int binaryExponent, TDecimal& decimal) {
    constexpr std::uint64_t low = 100'000'000'000'000'000ULL; // 10^17
    constexpr std::uint64_t high = 10 * low;
    const int bits = binaryExponent + static_cast<int>(std::bit_width(mantissa));
    // value in [2^(bits-1), 2^bits); 1233 / 4096 is just below log10(2).
    int scale = significantDigits - 1 - ((bits - 1) * 1233 >> 12);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // value x 10^scale = M x 5^scale x 2^(scale + E); 5^31 x 2^53 < 2^128.
        if (scale < 0 || scale > 31) {
            return false;
        }
        const TUInt128 number = mantissa * powersOfFive[static_cast<std::size_t>(scale)];
        const int shift = scale + binaryExponent;
        TUInt128 quotient = 0;
        bool up = false;
        if (shift >= 0) {
            if (shift > 64) {
                return false;
            }
            quotient = number << shift;
        } else if (-shift < 128) {
            const int right = -shift;
            quotient = number >> right;
            const TUInt128 remainder = number - (quotient << right);
            const TUInt128 half = TUInt128{1} << (right - 1);
            up = remainder > half || (remainder == half && (quotient & 1) != 0);
        }
        if (quotient >= high) {
            --scale;
            continue;
        }
        if (quotient < low) {
            ++scale;
            continue;
        }
        auto digits = static_cast<std::uint64_t>(quotient) + (up ? 1 : 0);
        decimal.exponent = significantDigits - scale;
        if (digits == high) {
            digits = low;
            ++decimal.exponent;
        }
        for (int i = significantDigits - 1; i >= 0; --i) {
            decimal.digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
        decimal.count = significantDigits;
        RoundDigits(decimal, significantDigits, true); // drops trailing zeros
        return true;
    }
    return false;
}

// The first 18 significant digits of a finite double's magnitude, rounded half to even.
TDecimal RoundedDecimal(double value) {
    TDecimal decimal;
    if (value == 0) {
        return decimal;
    }
    int binaryExponent = 0;
    const double fraction = std::frexp(std::fabs(value), &binaryExponent);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    binaryExponent -= 53;
    if (RoundedDecimalFast(mantissa, binaryExponent, decimal)) {
        return decimal;
    }
    return RoundedDecimalExact(mantissa, binaryExponent);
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
    long long magnitude = value;
    if (magnitude < 0) {
        text.Add('-');
        magnitude = -magnitude;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        text.Add(digits[--count]);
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

// Rounds to ten decimals in extended precision: times 10^10, to the nearest integer with ties to
// even, times the extended constant nearest 10^-10, stored as a double. The sign of zero stays.
double RoundToTenDecimals(double source) {
    // Far up the rounding cannot change what 15 significant digits show, and the product could
    // leave the range of double.
    if (!std::isfinite(source) || std::fabs(source) >= 1e300) {
        return source;
    }
    // long double is the x87 extended format here (64-bit significand); rint rounds in the
    // default mode, to nearest with ties to even, and keeps the sign of zero.
    const long double scaled = std::rint(static_cast<long double>(source) * 1e10L);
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
