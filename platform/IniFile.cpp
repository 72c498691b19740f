#include "platform/IniFile.h"

#include "platform/Exception.h"
#include "platform/NamedFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <vector>

namespace {

// One line of the file: its text and the line break that ended it (empty for a last line
// without one), so that every line the engine does not touch is written back byte for byte.
struct TLine {
    QString content;
    QString end;
};

enum class TLineKind { Other, Section, Key };

struct TParsedLine {
    TLineKind kind = TLineKind::Other;
    QString name;
    QString value;
};

struct TKeyPlace {
    int keyLine = -1;
    int sectionLine = -1;
    // The last line of the section that is not blank: a new key goes right after it, so that
    // blank lines before the next section stay where they are.
    int insertAfter = -1;
};

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.mid(first, last - first);
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::vector<TLine> SplitLines(const QString& text) {
    std::vector<TLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lineFeed = text.indexOf(u'\n', start);
        if (lineFeed < 0) {
            lines.push_back({text.mid(start), QString()});
            break;
        }
        TLine line{text.mid(start, lineFeed - start), QStringLiteral("\n")};
        if (line.content.endsWith(u'\r')) {
            line.content.chop(1);
            line.end = QStringLiteral("\r\n");
        }
        lines.push_back(line);
        start = lineFeed + 1;
    }
    return lines;
}

// Gives a last line without a line break one. A line that ends in a carriage return of its own
// gets CR LF, or the break would swallow that carriage return.
void EndLine(TLine& line, const QString& end) {
    if (line.end.isEmpty()) {
        line.end = line.content.endsWith(u'\r') ? QStringLiteral("\r\n") : end;
    }
}

QString JoinLines(const std::vector<TLine>& lines) {
    QString text;
    for (const TLine& line : lines) {
        text += line.content;
        text += line.end;
    }
    return text;
}

TParsedLine ParseLine(const QString& content) {
    const QString text = TrimBlanks(content);
    if (text.isEmpty()) {
        return {};
    }
    if (text.front() == u'[') {
        const qsizetype close = text.lastIndexOf(u']');
        if (close <= 0) {
            return {};
        }
        return {TLineKind::Section, TrimBlanks(text.mid(1, close - 1)), QString()};
    }
    if (text.front() == u';' || text.front() == u'#') {
        return {};
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0) {
        return {};
    }
    const QString name = TrimBlanks(text.left(equals));
    if (name.isEmpty()) {
        return {};
    }
    return {TLineKind::Key, name, text.mid(equals + 1)};
}

// Only the first section of a name is searched, and the first key of a name in it, as the
// profile API does with a file that repeats them.
TKeyPlace FindKey(const std::vector<TLine>& lines, const QString& section, const QString& key) {
    TKeyPlace place;
    bool inSection = false;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const TParsedLine parsed = ParseLine(lines[i].content);
        if (parsed.kind == TLineKind::Section) {
            if (inSection) {
                break;
            }
            if (SameName(parsed.name, section)) {
                inSection = true;
                place.sectionLine = i;
                place.insertAfter = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (parsed.kind == TLineKind::Key && SameName(parsed.name, key)) {
            place.keyLine = i;
            return place;
        }
        if (!TrimBlanks(lines[i].content).isEmpty()) {
            place.insertAfter = i;
        }
    }
    return place;
}

bool HasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

bool CanHold(const QString& section, const QString& key, const QString& value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        return false;
    }
    // Half a surrogate pair has no UTF-8 form: it would come back as a replacement character.
    if (!QStringView(section).isValidUtf16() || !QStringView(key).isValidUtf16() ||
        !QStringView(value).isValidUtf16()) {
        return false;
    }
    const QString name = TrimBlanks(key);
    if (name.isEmpty() || name.contains(u'=')) {
        return false;
    }
    const QChar first = name.front();
    return first != u'[' && first != u';' && first != u'#';
}

// Cut without leaving half of a surrogate pair behind.
QString CutValue(const QString& value) {
    if (value.size() <= TIniFile::MaxValueLength) {
        return value;
    }
    qsizetype length = TIniFile::MaxValueLength;
    if (value[length - 1].isHighSurrogate()) {
        --length;
    }
    return value.left(length);
}

constexpr char16_t windows1251Upper[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

[[noreturn]] void RefuseWrite(const QString& fileName) {
    throw TException(QStringLiteral("Unable to write to ") + fileName);
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : fileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    return CutValue(ReadWholeString(section, key, defaultValue));
}

QString TIniFile::ReadWholeString(const QString& section, const QString& key,
                                  const QString& defaultValue) const {
    const TNamedFile::TContent content = TNamedFile::Read(fileName, TNamedFile::settingsLimit);
    if (content.kind != TNamedFile::TKind::Regular) {
        return defaultValue;
    }
    return WholeValueIn(DecodeText(content.bytes), section, key, defaultValue);
}

QString TIniFile::Problem() const {
    const TNamedFile::TKind kind = TNamedFile::Kind(fileName, TNamedFile::settingsLimit);
    if (kind == TNamedFile::TKind::Missing) {
        return QString();
    }
    return TNamedFile::Why(kind, TNamedFile::settingsLimit);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Only a file that is missing or that reads whole is written: a folder, a FIFO, a device or
    // a link to one is no settings file to replace, and renaming over it would put one there.
    const TNamedFile::TContent content = TNamedFile::Read(fileName, TNamedFile::settingsLimit);
    QString text;
    if (content.kind == TNamedFile::TKind::Regular) {
        text = DecodeText(content.bytes);
    } else if (content.kind != TNamedFile::TKind::Missing || QFileInfo(fileName).isSymLink()) {
        // Writing now would replace a file we could not read by one key alone; a link that
        // leads nowhere would be replaced by a file of its own.
        RefuseWrite(fileName);
    }
    const std::optional<QString> newText = TextWithValue(text, section, key, value);
    if (!newText) {
        RefuseWrite(fileName);
    }
    // The new text goes to a temporary file that is renamed over the old one, so a crash or a
    // full disk leaves the old file whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        RefuseWrite(fileName);
    }
    const QByteArray bytes = newText->toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        RefuseWrite(fileName);
    }
    if (!file.commit()) {
        RefuseWrite(fileName);
    }
}

QString TIniFile::DecodeText(const QByteArray& bytes) {
    if (!IsValidUtf8(bytes)) {
        return DecodeWindows1251(bytes);
    }
    // Windows editors put a byte-order mark first; the file is written back without one.
    qsizetype start = 0;
    while (bytes.mid(start, 3) == "\xEF\xBB\xBF") {
        start += 3;
    }
    return QString::fromUtf8(bytes.mid(start));
}

bool TIniFile::IsValidUtf8(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int following = 0;
        // Bounds of the second byte: they exclude overlong forms, surrogates and code points
        // above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead == 0xE0) {
            following = 2;
            low = 0xA0;
        } else if (lead == 0xED) {
            following = 2;
            high = 0x9F;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            following = 2;
        } else if (lead == 0xF0) {
            following = 3;
            low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            following = 3;
        } else if (lead == 0xF4) {
            following = 3;
            high = 0x8F;
        } else {
            return false;
        }
        if (size - i - 1 < following) {
            return false;
        }
        for (int k = 1; k <= following; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) {
                return false;
            }
        }
        i += following + 1;
    }
    return true;
}

QString TIniFile::DecodeWindows1251(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text += code < 0x80 ? QChar(code) : QChar(windows1251Upper[code - 0x80]);
    }
    return text;
}

QString TIniFile::Unquote(const QString& stored) {
    QString value = TrimBlanks(stored);
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\'')) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

QString TIniFile::ValueIn(const QString& text, const QString& section, const QString& key,
                          const QString& defaultValue) {
    return CutValue(WholeValueIn(text, section, key, defaultValue));
}

QString TIniFile::WholeValueIn(const QString& text, const QString& section, const QString& key,
                               const QString& defaultValue) {
    const std::vector<TLine> lines = SplitLines(text);
    const TKeyPlace place = FindKey(lines, TrimBlanks(section), TrimBlanks(key));
    if (place.keyLine < 0) {
        return defaultValue;
    }
    return Unquote(ParseLine(lines[place.keyLine].content).value);
}

std::optional<QString> TIniFile::TextWithValue(const QString& text, const QString& section,
                                               const QString& key, const QString& value) {
    if (!CanHold(section, key, value)) {
        return std::nullopt;
    }
    const QString sectionName = TrimBlanks(section);
    const QString keyName = TrimBlanks(key);
    std::vector<TLine> lines = SplitLines(text);
    // New lines end as the file's first line does: a file from Windows keeps its CR LF.
    QString end = QStringLiteral("\n");
    if (!lines.empty() && !lines.front().end.isEmpty()) {
        end = lines.front().end;
    }
    const TKeyPlace place = FindKey(lines, sectionName, keyName);
    if (place.keyLine >= 0) {
        TLine& line = lines[place.keyLine];
        line.content = ParseLine(line.content).name + u'=' + value;
    } else if (place.sectionLine >= 0) {
        EndLine(lines[place.insertAfter], end);
        lines.insert(lines.begin() + place.insertAfter + 1, TLine{keyName + u'=' + value, end});
    } else {
        if (!lines.empty()) {
            EndLine(lines.back(), end);
        }
        lines.push_back({u'[' + sectionName + u']', end});
        lines.push_back({keyName + u'=' + value, end});
    }
    return JoinLines(lines);
}
