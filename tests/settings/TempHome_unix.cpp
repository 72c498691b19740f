/*
 * Redirects the process environment; HideDocuments leaves the saved values alone, so Leave can
 * restore them.
 */
#include "tests/settings/TempHome.h"

#include <QFile>

void TTempHome::Enter() {
    oldHome = qgetenv("HOME");
    oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one both read as empty bytes; this flag tells them apart.
    hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(folder.path()));
    qunsetenv("XDG_CONFIG_HOME");
}

void TTempHome::HideDocuments() {
    qputenv("HOME", "no-home-here");
}

void TTempHome::Leave() {
    qputenv("HOME", oldHome);
    if (hadConfigHome) {
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    }
}
