#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// INI file engine with the rules of the Windows profile API that the settings rely on. Reads or
// writes the file once per call and keeps nothing in memory between calls.
//
// Section and key names match without regard to letter case. A value is read without the blanks
// around it and without one pair of matching quotes, cut to MaxValueLength characters. Lines the
// engine does not understand are kept as they are. The file is written as UTF-8 without a
// byte-order mark, through a temporary file renamed over the old one; a file that is not UTF-8
// is read as Windows-1251.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    // The value of `key` in `section`, or `defaultValue` when the file, section or key is missing.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // The same without the cut, for a value that cut would be another one (a port's name).
    QString ReadWholeString(const QString& section, const QString& key,
                            const QString& defaultValue) const;
    // Raises "Unable to write to <file name>" when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);

    const QString& FileName() const { return fileName; }
    // Why the file cannot be the settings (a folder, a FIFO, a device, too large: the clause of
    // TNamedFile::Why), or empty when it can or is missing. Reads then give their defaults and
    // writes are refused.
    QString Problem() const;

    // The pure text rules behind the two calls, for the tests and the fuzzer.

    static constexpr int MaxValueLength = 2047;

    // The file's bytes as text: UTF-8 (leading byte-order marks dropped) when they are valid
    // UTF-8, otherwise Windows-1251.
    static QString DecodeText(const QByteArray& bytes);
    static bool IsValidUtf8(const QByteArray& bytes);
    static QString DecodeWindows1251(const QByteArray& bytes);

    // A stored value as a read delivers it, before the length cut: without the blanks around it
    // and without one pair of matching double or single quotes.
    static QString Unquote(const QString& stored);

    static QString ValueIn(const QString& text, const QString& section, const QString& key,
                           const QString& defaultValue);
    static QString WholeValueIn(const QString& text, const QString& section, const QString& key,
                                const QString& defaultValue);
    // The text with the key set; nothing when the names or the value cannot be held by a line of
    // the file (a line break or half a surrogate pair anywhere, a key that would read as a
    // section, a comment or nothing).
    static std::optional<QString> TextWithValue(const QString& text, const QString& section,
                                                const QString& key, const QString& value);

private:
    QString fileName;
};
