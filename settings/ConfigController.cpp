#include "settings/ConfigController.h"

#include "platform/Documents.h"
#include "platform/FormatSettings.h"

#include <QDir>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace {

const QString launchSection = QStringLiteral("Launch");

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<int> TConfigController::ParseInteger(const QString& text) {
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

// Fixed notation while the decimal exponent lies from -4 to 14, scientific ("1,5E20", "1E-5")
// outside it.
QString TConfigController::FloatToText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    char buffer[64];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string scientific(buffer, result.ptr);
    // "-d.dddddddddddddde-xx"
    const bool negative = scientific.front() == '-';
    const std::size_t mantissaStart = negative ? 1 : 0;
    const std::size_t exponentMark = scientific.find('e');
    QString digits;
    for (std::size_t i = mantissaStart; i < exponentMark; ++i) {
        if (scientific[i] != '.') {
            digits += QChar(scientific[i]);
        }
    }
    while (digits.size() > 1 && digits.endsWith(u'0')) {
        digits.chop(1);
    }
    int exponent = 0;
    for (std::size_t i = exponentMark + 2; i < scientific.size(); ++i) {
        exponent = exponent * 10 + (scientific[i] - '0');
    }
    if (scientific[exponentMark + 1] == '-') {
        exponent = -exponent;
    }
    const QChar separator = TFormatSettings::DecimalSeparator();
    QString text = negative ? QStringLiteral("-") : QString();
    const int integerDigits = exponent + 1;
    if (integerDigits > 15 || integerDigits < -3) {
        text += digits.front();
        if (digits.size() > 1) {
            text += separator + digits.mid(1);
        }
        text += u'E';
        if (exponent < 0) {
            text += u'-';
        }
        text += QString::number(std::abs(exponent));
    } else if (integerDigits <= 0) {
        text += u'0';
        text += separator;
        text += QString(-integerDigits, u'0') + digits;
    } else if (integerDigits >= digits.size()) {
        text += digits + QString(integerDigits - digits.size(), u'0');
    } else {
        text += digits.left(integerDigits) + separator + digits.mid(integerDigits);
    }
    return text;
}

// An optional sign, digits with at most one locale separator, an optional exponent.
std::optional<double> TConfigController::ParseFloat(const QString& text) {
    const QChar separator = TFormatSettings::DecimalSeparator();
    std::string plain;
    qsizetype i = 0;
    const qsizetype size = text.size();
    if (i < size && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') {
            plain += '-';
        }
        ++i;
    }
    int mantissaDigits = 0;
    bool seenSeparator = false;
    for (; i < size; ++i) {
        if (IsDigit(text[i])) {
            plain += static_cast<char>(text[i].unicode());
            ++mantissaDigits;
        } else if (text[i] == separator && !seenSeparator) {
            plain += '.';
            seenSeparator = true;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        plain += 'e';
        ++i;
        if (i < size && (text[i] == u'+' || text[i] == u'-')) {
            plain += static_cast<char>(text[i].unicode());
            ++i;
        }
        int exponentDigits = 0;
        for (; i < size && IsDigit(text[i]); ++i) {
            plain += static_cast<char>(text[i].unicode());
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    if (i != size) {
        return std::nullopt;
    }
    double value = 0;
    const std::from_chars_result result =
        std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
        return std::nullopt;
    }
    return value;
}

TConfigController::TConfigController(const QString& companyFolder, const QString& programName,
                                     const QString& settingsFile) {
    const QString companyPath = TDocuments::Path() + companyFolder;
    programFolder = companyPath + programName;
    // The whole chain: on a fresh Linux account even the Documents folder may be missing.
    // A refused creation shows later as a refused write.
    QDir().mkpath(programFolder);
    settingsPath = programFolder + settingsFile;
    ini = std::make_unique<TIniFile>(settingsPath);
}

TConfigController::~TConfigController() = default;

QString TConfigController::ReadKey(const QString& section, const QString& key,
                                   const QString& defaultValue) {
    try {
        return ini->ReadString(section, key, defaultValue);
    } catch (const std::exception&) {
        return QString();
    }
}

void TConfigController::WriteKey(const QString& section, const QString& key, const QString& value) {
    try {
        ini->WriteString(section, key, value);
    } catch (const std::exception&) {
        // Dropped on purpose: a choice that cannot be kept (a read-only home) must not stop
        // the panel; the file keeps what it had.
    }
}

QString TConfigController::ReadPort(const QString& portDedication) {
    return ReadKey(portDedication, QStringLiteral("Port"), QString());
}

QString TConfigController::ReadRate(const QString& portDedication) {
    return ReadKey(portDedication, QStringLiteral("Rate"), QStringLiteral("9600"));
}

void TConfigController::WritePort(const QString& portDedication, const QString& port) {
    WriteKey(portDedication, QStringLiteral("Port"), port);
}

void TConfigController::WriteRate(const QString& portDedication, const QString& rate) {
    WriteKey(portDedication, QStringLiteral("Rate"), rate);
}

QStringList TConfigController::ReadArray(const QString& sectionTag, const QString& paramTag,
                                         int length, const QString& defaultValue) {
    QStringList result = ListItems(ini->ReadString(sectionTag, paramTag, defaultValue));
    while (length > 0 && result.size() < length) {
        result.append(defaultValue);
    }
    return result;
}

void TConfigController::WriteArray(const QString& sectionTag, const QString& paramTag,
                                   const QStringList& value) {
    ini->WriteString(sectionTag, paramTag, ListValue(value));
}

// A failed read gives the empty string, which parses as nothing and so yields the default too.
int TConfigController::ReadMainWindowCoordX() {
    return ParseInteger(ReadKey(launchSection, QStringLiteral("MainWindowCoordX"), QString()))
        .value_or(100);
}

void TConfigController::WriteMainWindowCoordX(int value) {
    WriteKey(launchSection, QStringLiteral("MainWindowCoordX"), QString::number(value));
}

int TConfigController::ReadMainWindowCoordY() {
    return ParseInteger(ReadKey(launchSection, QStringLiteral("MainWindowCoordY"), QString()))
        .value_or(100);
}

void TConfigController::WriteMainWindowCoordY(int value) {
    WriteKey(launchSection, QStringLiteral("MainWindowCoordY"), QString::number(value));
}

bool TConfigController::ReadUpdateFlag() {
    return ParseInteger(ReadKey(launchSection, QStringLiteral("UpdateTag"), QString()))
               .value_or(1) != 0;
}

void TConfigController::WriteUpdateFlag(bool value) {
    WriteKey(launchSection, QStringLiteral("UpdateTag"),
             value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TConfigController::ReadTag(const QString& group, const QString& tag) {
    return ParseFloat(ReadKey(group, tag, QString())).value_or(1.0);
}

void TConfigController::WriteTag(const QString& group, const QString& tag, double value) {
    WriteKey(group, tag, FloatToText(value));
}

QString TConfigController::CommaText(const QStringList& items) {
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

QStringList TConfigController::SplitCommaText(const QString& text) {
    QStringList items;
    const qsizetype size = text.size();
    if (size == 0) {
        return items;
    }
    qsizetype i = 0;
    while (true) {
        if (text[i] == u'"') {
            QString item;
            qsizetype j = i + 1;
            bool closed = false;
            while (j < size) {
                if (text[j] == u'"') {
                    if (j + 1 < size && text[j + 1] == u'"') {
                        item += u'"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                item += text[j];
                ++j;
            }
            if (!closed) {
                // No closing quote: the rest without its last character, and the end.
                const QString rest = text.mid(i + 1);
                items.append(rest.size() <= 1 ? QString() : rest.left(rest.size() - 1));
                return items;
            }
            items.append(item);
            i = j + 1;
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

QString TConfigController::TrimItem(const QString& item) {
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

QStringList TConfigController::ListItems(const QString& value) {
    QStringList items = SplitCommaText(value);
    for (QString& item : items) {
        item = TrimItem(item);
    }
    return items;
}

QString TConfigController::ListValue(const QStringList& items) {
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
