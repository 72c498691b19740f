#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One process at a time in a folder: held while the process runs, and taken over from a process
// that died without letting go (its PID is gone), as QLockFile does.
class TInstanceLock {
public:
    // Creates `folder` when it is missing; holds nothing yet.
    explicit TInstanceLock(const QString& folder);

    // True when this process now holds the folder.
    bool TryLock();
    // The process that holds it, as the user can find it: "процесс 1234 (varnel)"; empty when
    // unknown.
    QString Holder() const;

private:
    std::unique_ptr<QLockFile> file;
};
