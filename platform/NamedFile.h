#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// A file the user names (the settings, a password, a CA certificate, a record to open) may be
// anything a path can name: a FIFO that blocks the opening for good, /dev/zero that never ends,
// a folder, a link to any of them. These calls open only a regular file, never wait on one that
// is none, and read at most a bound no real file of its kind comes near; whatever else is there
// comes back as its kind, for one message that says what it is.
class TNamedFile {
public:
    enum class TKind {
        Regular,
        Missing,
        NoAccess,
        Directory,
        Fifo,
        Device,
        Socket,
        OtherKind,
        TooLarge,
        Unreadable,
    };

    struct TContent {
        TKind kind = TKind::Missing;
        // The whole file, when it is Regular; empty otherwise.
        QByteArray bytes;
        // Someone besides the owner may read it (the mode's group and other bits on Linux).
        bool othersMayRead = false;
    };

    // The bounds of each kind of file: far beyond any real one, far below what would hurt.
    static constexpr qint64 settingsLimit = qint64{1} << 20;
    static constexpr qint64 passwordLimit = 4096;
    static constexpr qint64 certificateLimit = qint64{1} << 20;

    // The whole of the regular file at `path` (links followed) if it holds at most `limit` bytes.
    static TContent Read(const QString& path, qint64 limit);
    // Opens `file` for reading on the regular file at `path`, of any size; anything else is left
    // unopened and its kind returned.
    static TKind Open(QFile& file, const QString& path);
    // What `path` names now, links followed, without opening it; TooLarge past a nonzero
    // `limit`.
    static TKind Kind(const QString& path, qint64 limit = 0);
    // Whether `path` names a folder (links followed), or Missing, or what it is instead.
    static TKind FolderKind(const QString& path);

    // What is wrong with a file of this kind, as a clause for a message that names the file:
    // "это папка, а не файл", "он больше 1 МБ"; empty for Regular. `limit` is the one it was
    // read with.
    static QString Why(TKind kind, qint64 limit = 0);
    // The same for a path that should be a folder: "это файл, а не папка".
    static QString WhyNotFolder(TKind kind);
    // The clause for `path` as it is now, or empty when it may be read within `limit`.
    static QString Problem(const QString& path, qint64 limit);
};
