#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <memory>

// The settings store: one INI file under the user's Documents folder. Keeps no copy of any
// value: every accessor is one read or one write of the file. Single-value accessors swallow
// their own failures; the two list accessors do not.
class TConfigController {
public:
    // Each argument begins with the platform's separator, as in "/Orlamet", "/Varnel",
    // "/Settings.txt". Creates the folders; reads and writes nothing.
    TConfigController(const QString& companyFolder, const QString& programName,
                      const QString& settingsFile);
    virtual ~TConfigController();

    // One value of the file, with its failure swallowed: a failed read gives the empty string,
    // a failed write leaves the file as it was. Every single-value accessor goes through these.
    QString ReadKey(const QString& section, const QString& key, const QString& defaultValue);
    void WriteKey(const QString& section, const QString& key, const QString& value);

    // The stored port as the user meant it (TPortAddress::AsTyped), never cut.
    QString ReadPort(const QString& portDedication);
    QString ReadRate(const QString& portDedication);
    void WritePort(const QString& portDedication, const QString& port);
    void WriteRate(const QString& portDedication, const QString& rate);

    // Raise on failure; a refused write raises "Unable to write to <settingsPath>". A nonzero
    // `length` fills a shorter result with copies of `defaultValue` up to `length` items.
    QStringList ReadArray(const QString& sectionTag, const QString& paramTag, int length,
                          const QString& defaultValue);
    void WriteArray(const QString& sectionTag, const QString& paramTag, const QStringList& value);

    int ReadMainWindowCoordX();
    void WriteMainWindowCoordX(int value);
    int ReadMainWindowCoordY();
    void WriteMainWindowCoordY(int value);
    bool ReadUpdateFlag();
    void WriteUpdateFlag(bool value);
    double ReadTag(const QString& group, const QString& tag);
    void WriteTag(const QString& group, const QString& tag, double value);

    const QString& SettingsPath() const { return settingsPath; }
    // Why the store cannot be used, as the one message the user reads (no Documents folder, its
    // folder is no folder, its file a folder, a FIFO, a device or too large), or empty when it can.
    // The store then reads every default and writes nothing; the program goes on with them.
    QString ProblemText() const;
    // Empty when the Documents folder was not found (ProblemText says so).
    const QString& ProgramFolder() const { return programFolder; }
    // A path in the program's folder, `name` beginning with the separator ("/Записи"), or empty
    // when the store has no folder: what would be kept there is kept nowhere else either.
    QString PathInFolder(const QString& name) const;

    // The INI engine, for the wrappers that add keys of their own.
    TIniFile& Ini() { return *ini; }

protected:
    std::unique_ptr<TIniFile> ini;
    QString settingsPath;
    QString programFolder;
    // Why there is no folder: the Documents folder not found.
    QString documentsWhy;
};
