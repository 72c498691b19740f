#pragma once

#include <QString>

// The current user's Documents folder.
class TDocuments {
public:
    struct TFolder {
        // The folder's path without a trailing separator, whether or not the folder exists yet;
        // empty when the system cannot say where it is.
        QString path;
        // Why the path is empty, as a clause for a message ("переменная HOME не задана, а в
        // системе нет записи о пользователе"); empty when it is not.
        QString why;
    };

    // On Linux that is XDG_DOCUMENTS_DIR from $HOME/.config/user-dirs.dirs, else $HOME/Documents,
    // the home from the user's entry in the system when HOME is unset. On Windows it is the
    // shell's Documents folder (FOLDERID_Documents, wherever the user moved it, of any length),
    // with '/' between its parts as Qt writes paths, since the callers add theirs so; or, when
    // VARNEL_DOCUMENTS_DIR is set, that folder: the demo's own home (varnel-demo.exe). Never a
    // relative path: settings and records made from one would land wherever the program was
    // started, at the root of its drive for an empty one.
    static TFolder Find();
    // Find's path: empty when the system cannot say where the folder is.
    static QString Path() { return Find().path; }
};
