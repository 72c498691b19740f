#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One process at a time in a folder: held while the process runs, and taken over from a process
// that died without letting go (its PID is gone), as QLockFile does.
class TInstanceLock {
public:
    // Creates `folder` when it is missing; holds nothing yet. `name`: the lock file's, for a
    // second lock in the same folder.
    explicit TInstanceLock(const QString& folder, const QString& name = QStringLiteral(".lock"));

    // True when this process now holds the folder.
    bool TryLock();
    // After a TryLock that failed: whether another live process holds it. Otherwise the lock
    // could not be made at all, and FailureText says why.
    bool HeldByOther() const { return heldByOther; }
    // Why the lock could not be made, as a clause naming the file or folder: "не удаётся создать
    // файл блокировки …: на диске нет места"; empty after a success or when another holds it.
    const QString& FailureText() const { return failure; }
    // The process that holds it, as the user can find it: "процесс 1234 (varnel)"; empty when
    // unknown.
    QString Holder() const;
    // The holder's process id as its lock file says it; 0 when unknown.
    qint64 HolderPid() const;
    // Lets go of a lock this process holds.
    void Unlock();

private:
    // Refuses a folder that is none and a lock file that is no regular file before QLockFile
    // opens it: it would read a FIFO put there until a writer came.
    bool CheckPlace();

    QString folder;
    QString lockPath;
    std::unique_ptr<QLockFile> file;
    bool heldByOther = false;
    QString failure;
};
