#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// The record's file as this system keeps it: made new, never one already there, written at its
// end a row at a time, each write whole or not at all and on the disk before the next. On Linux
// a descriptor with write() and fdatasync(); on Windows a handle with WriteFile and
// FlushFileBuffers. Used from the record's writer thread alone.
class TRecordFile {
public:
    // What a write that failed left: why it failed and, when a part of it written before the
    // failure could not be cut off again, why not; the file then ends on that part.
    struct TRefusal {
        QString reason;
        QString partLeft;
        bool IsNone() const { return reason.isEmpty(); }
    };

    // Creates `path`. On failure returns null: `nameTaken` when a file of that name is there
    // (another name may do), else `error` holds the system's code (errno, or GetLastError's).
    static std::unique_ptr<TRecordFile> CreateNew(const QString& path, bool& nameTaken, int& error);
    // Opens `path`, which is there (a device such as Linux's /dev/full, for a test of a full disk),
    // to write at its end; null with `error` on failure.
    static std::unique_ptr<TRecordFile> OpenExisting(const QString& path, int& error);
    // The user's words for the system's code: "на диске нет места", "нет прав на запись"...
    static QString Reason(int error);

    TRecordFile(const TRecordFile&) = delete;
    TRecordFile& operator=(const TRecordFile&) = delete;
    ~TRecordFile();

    // None when the bytes are written whole; otherwise a part written is cut off again, so that
    // the file ends where it ended before (cutting frees space, so a full disk allows it).
    TRefusal Append(const QByteArray& bytes);
    // Empty when what was written is on the disk; otherwise the reason (on Linux also a file
    // removed from its folder, whose writes would go nowhere).
    QString Sync();
    // The file's entry in its folder onto the disk, where the system needs telling.
    void SyncFolder();

    class TImpl;

private:
    // What the system's code is, in the user's terms; each system has its own codes.
    enum class TFault {
        NoSpace,
        Quota,
        NoAccess,
        NoFolder,
        ReadOnly,
        TooLarge,
        DeviceError,
        Other
    };
    static TFault FaultOf(int error);

    explicit TRecordFile(std::unique_ptr<TImpl> impl, const QString& path);

    std::unique_ptr<TImpl> impl;
    QString path;
};
