#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh, empty home folder for the life of the object, with the user's Documents folder in it:
// on Linux HOME points at it and the XDG variables that could lead Qt elsewhere are cleared
// (TempHome_unix.cpp); on Windows the shell's Documents folder is moved into it, as a user moves
// it (TempHome_win.cpp). The old values come back afterwards.
class TTempHome {
public:
    TTempHome();
    ~TTempHome();
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    QString Path() const { return folder.path(); }
    // Where the store must put its file with the arguments the main window passes.
    QString SettingsPath() const;

    // Leaves the system no Documents folder to name, until the object goes: a relative HOME on
    // Linux, an empty Documents folder of the shell's on Windows.
    void HideDocuments();

    static QByteArray ReadFile(const QString& path);
    static void WriteFile(const QString& path, const QByteArray& bytes);

private:
    // The system's half: where the Documents folder is looked for, and back.
    void Enter();
    void Leave();

    QTemporaryDir folder;
    QByteArray oldHome;
    QByteArray oldConfigHome;
    bool hadConfigHome = false;
    QString oldDocuments;
};
