#pragma once

#include <QString>
#include <vector>

// A file's access list as Windows reads it back, every entry of it, for the tests of the
// password file: an oracle of its own beside the product's check (platform/OwnerOnlyFile).
struct TAccessEntry {
    bool allows = false;
    bool inherited = false;
    bool inheritOnly = false;
    unsigned long mask = 0;
    // "S-1-5-18" and the like, and the account's name where the system knows it.
    QString sid;
    QString name;
    // The user the test runs as, the local system, the administrators.
    bool isUser = false;
    bool isSystem = false;
    bool isAdministrators = false;
};

struct TAccessList {
    bool read = false;
    // No list at all, which lets everyone in.
    bool absent = false;
    // SE_DACL_PROTECTED: nothing is inherited from the folder.
    bool isProtected = false;
    std::vector<TAccessEntry> entries;
    QString Describe() const;
};

TAccessList ReadAccessList(const QString& path);

// Makes `folder`'s access list hand Everyone a read grant down to every file made in it, as a
// shared folder would; false when the file system keeps no such list.
bool ShareFolderWithEveryone(const QString& folder);

// Whether this Windows program runs under wine, whose files have no access list of their own: it
// derives one from the Unix mode, without inherited entries or the protected flag.
bool UnderWine();
