#pragma once

#include <QString>

// The current user's Documents folder.
class TDocuments {
public:
    // The folder's path without a trailing separator, whether or not the folder exists yet.
    // On Linux that is XDG_DOCUMENTS_DIR from $HOME/.config/user-dirs.dirs, else $HOME/Documents.
    // On Windows it is the shell's Documents folder (CSIDL_PERSONAL, wherever the user moved it),
    // with '/' between its parts as Qt writes paths, since the callers add theirs so; or, when
    // VARNEL_DOCUMENTS_DIR is set, that folder: the demo's own home (varnel-demo.exe).
    static QString Path();
};
