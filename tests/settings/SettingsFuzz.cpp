#include "tests/settings/SettingsFuzz.h"

#include "platform/Exception.h"
#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "settings/ConfigController.h"
#include "settings/ValueSyntax.h"
#include "tests/support/NonRegularFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void AbortOnFailure(const char* property) {
    std::fputs(property, stderr);
    std::fputs("\n", stderr);
    std::abort();
}

void Check(bool holds, const char* property) {
    if (!holds) {
        settingsFuzzFailure(property);
    }
}

using TNames = std::pair<QString, QString>;

bool SameNames(const TNames& a, const TNames& b) {
    return a.first.compare(b.first, Qt::CaseInsensitive) == 0 &&
           a.second.compare(b.second, Qt::CaseInsensitive) == 0;
}

QStringList Trimmed(const QStringList& items) {
    QStringList result;
    for (const QString& item : items) {
        result.append(TValueSyntax::TrimItem(item));
    }
    return result;
}

bool HasBlank(const QString& name) {
    return name.contains(u' ') || name.contains(u'\t');
}

// The fixed names of the store, in other letter cases too, and a pair taken from the input's
// first two lines so that odd names get their turn.
std::vector<TNames> NamesFor(const QString& text) {
    std::vector<TNames> names = {
        {QStringLiteral("Main"), QStringLiteral("Port")},
        {QStringLiteral("main"), QStringLiteral("RATE")},
        {QStringLiteral("Parameters"), QStringLiteral("Modes")},
        {QStringLiteral("Parameters"), QStringLiteral("I0,5")},
        {QStringLiteral("Launch"), QStringLiteral("Error")},
        {QString(), QStringLiteral("k")},
    };
    const QStringList lines = text.split(u'\n');
    if (lines.size() >= 2) {
        const QString section = lines[0].left(12);
        const QString key = lines[1].left(12);
        if (!HasBlank(section) && !HasBlank(key) && !section.startsWith(QChar(0xFEFF))) {
            names.emplace_back(section, key);
        }
    }
    return names;
}

// Reading never leaves a value too long or an item untrimmed; writing a key as a list and
// reading it back through the file's bytes gives the same items and leaves every other key
// as it was.
void CheckIniRoundTrip(const QString& text, const std::vector<TNames>& names) {
    const QString missingA = QStringLiteral("\x01"
                                            "a");
    const QString missingB = QStringLiteral("\x01"
                                            "b");
    for (const TNames& target : names) {
        const QString a = TIniFile::ValueIn(text, target.first, target.second, missingA);
        const QString b = TIniFile::ValueIn(text, target.first, target.second, missingB);
        const bool present = a == b;
        Check(present || (a == missingA && b == missingB), "a read gives the value or the default");
        Check(a.size() <= TIniFile::MaxValueLength, "a read value is cut to 2047 characters");
        const QStringList items = TValueSyntax::ListItems(present ? a : QString());
        Check(Trimmed(items) == items, "list items come trimmed");

        const QString value = TValueSyntax::ListValue(items);
        const std::optional<QString> written =
            TIniFile::TextWithValue(text, target.first, target.second, value);
        if (!written) {
            continue;
        }
        const QString reread = TIniFile::DecodeText(written->toUtf8());
        Check(reread == *written, "a written text decodes back to itself");
        const QString stored = TIniFile::ValueIn(reread, target.first, target.second, missingA);
        if (TIniFile::Unquote(value).size() <= TIniFile::MaxValueLength) {
            Check(TValueSyntax::ListItems(stored) == items,
                  "a list written then read comes back equal");
        }
        for (const TNames& other : names) {
            if (SameNames(other, target)) {
                continue;
            }
            Check(TIniFile::ValueIn(*written, other.first, other.second, missingA) ==
                      TIniFile::ValueIn(text, other.first, other.second, missingA),
                  "a write leaves every other key as it was");
        }
    }
}

// Lists made of the input's lines: the comma text alone gives back every list as it was, and
// through a stored value every list comes back trimmed.
void CheckCommaText(const QString& text) {
    (void)TValueSyntax::SplitCommaText(text);
    const QStringList items = text.isEmpty() ? QStringList() : text.split(u'\n');
    Check(TValueSyntax::SplitCommaText(TValueSyntax::CommaText(items)) == items,
          "comma text gives back the items it was made of");
    const QString value = TValueSyntax::ListValue(items);
    if (value.contains(u'\r') || value.contains(u'\n')) {
        return;
    }
    const std::optional<QString> written = TIniFile::TextWithValue(
        QString(), QStringLiteral("Parameters"), QStringLiteral("Modes"), value);
    Check(written.has_value(), "a list without line breaks can be written");
    if (!written || TIniFile::Unquote(value).size() > TIniFile::MaxValueLength) {
        return;
    }
    const QString stored =
        TIniFile::ValueIn(TIniFile::DecodeText(written->toUtf8()), QStringLiteral("parameters"),
                          QStringLiteral("modes"), QString());
    Check(TValueSyntax::ListItems(stored) == Trimmed(items),
          "a stored list comes back with its items trimmed");
}

void CheckNumbers(const QString& text, QChar separator) {
    TFormatSettings::SetDecimalSeparator(separator);
    for (const QString& line : text.split(u'\n')) {
        if (const std::optional<int> number = TValueSyntax::ParseInteger(line)) {
            Check(TValueSyntax::ParseInteger(QString::number(*number)) == number,
                  "an integer read is written back as the same integer");
        }
        if (const std::optional<double> number = TValueSyntax::ParseFloat(line)) {
            const std::optional<double> again =
                TValueSyntax::ParseFloat(TValueSyntax::FloatToText(*number));
            Check(again.has_value(), "a float read is written back in a form that reads");
            if (again) {
                Check(std::fabs(*again - *number) <= std::fabs(*number) * 1e-14,
                      "a float keeps 15 significant digits");
            }
        }
    }
    TFormatSettings::Reset();
}

// The input as the bytes of a real settings file reads as its text does; and the file named
// as something that is no file (the kind chosen by the input's first byte) reads every default,
// refuses every write and is left as it was. A FIFO or /dev/zero here would hang the fuzzer,
// which is a failure too.
void CheckFiles(const QByteArray& bytes, const QString& text, const std::vector<TNames>& names) {
    static QTemporaryDir folder;
    static int made = 0;
    if (!folder.isValid()) {
        return;
    }
    const QString path = folder.filePath(QStringLiteral("Settings-%1.txt").arg(++made));
    const QString missing = QStringLiteral("\x01");
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
            file.close();
            const TIniFile ini(path);
            for (const TNames& name : names) {
                Check(ini.ReadString(name.first, name.second, missing) ==
                          TIniFile::ValueIn(text, name.first, name.second, missing),
                      "a file reads as its text does");
            }
        }
        QFile::remove(path);
    }
    const auto kind = !bytes.isEmpty() ? allNonRegularFiles[static_cast<unsigned char>(bytes[0]) %
                                                            std::size(allNonRegularFiles)]
                                       : TNonRegularFile::Fifo;
    if (!MakeNonRegularFile(kind, path)) {
        return;
    }
    const QString before = Fingerprint(path);
    TIniFile ini(path);
    for (const TNames& name : names) {
        Check(ini.ReadString(name.first, name.second, missing) == missing,
              "a file that is no file reads the default");
        bool refused = false;
        try {
            ini.WriteString(name.first, name.second, text.left(64).split(u'\n').value(0));
        } catch (const TException&) {
            refused = true;
        }
        Check(refused, "a write to a file that is no file is refused");
    }
    Check(!ini.Problem().isEmpty(), "a file that is no file is told as such");
    Check(Fingerprint(path) == before, "a file that is no file is left as it was");
    const QString target = path + QStringLiteral(".target");
    QFile::remove(path);
    QDir(path).removeRecursively();
    QFile::remove(target);
    QDir(target).removeRecursively();
}

} // namespace

void (*settingsFuzzFailure)(const char* property) = AbortOnFailure;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = TIniFile::DecodeText(bytes);
    CheckIniRoundTrip(text, NamesFor(text));
    CheckFiles(bytes, text, NamesFor(text));
    CheckCommaText(text);
    CheckNumbers(text, size % 2 == 0 ? QChar(u',') : QChar(u'.'));
    return 0;
}
