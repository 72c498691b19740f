#pragma once

#include <QString>

// INI file engine with the rules of the Windows profile API that the settings rely on. Reads or
// writes the file once per call and keeps nothing in memory between calls.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    // The value of `key` in `section`, or `defaultValue` when the file, section or key is missing.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Raises "Unable to write to <file name>" when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);

    const QString& FileName() const { return fileName; }

private:
    QString fileName;
};
