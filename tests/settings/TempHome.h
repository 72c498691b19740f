#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh, empty home folder for the life of the object: HOME points at it, and the XDG
// variables that could lead Qt elsewhere are cleared. The old values come back afterwards.
class TTempHome {
public:
    TTempHome();
    ~TTempHome();
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    QString Path() const { return folder.path(); }
    // Where the store must put its file with the arguments the main window passes.
    QString SettingsPath() const;

    static QByteArray ReadFile(const QString& path);
    static void WriteFile(const QString& path, const QByteArray& bytes);

private:
    QTemporaryDir folder;
    QByteArray oldHome;
    QByteArray oldConfigHome;
    bool hadConfigHome;
};
