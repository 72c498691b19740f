#pragma once

#include <QString>

// The current user's Documents folder.
class TDocuments {
public:
    // The folder's path without a trailing separator, whether or not the folder exists yet.
    // On Linux that is XDG_DOCUMENTS_DIR from $HOME/.config/user-dirs.dirs, else $HOME/Documents.
    static QString Path();
};
