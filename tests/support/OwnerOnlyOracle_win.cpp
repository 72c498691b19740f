#include "tests/support/AccessList.h"
#include "tests/support/OwnerOnlyOracle.h"

bool OnlyTheOwnerMayRead(const QString& path, QString& why) {
    const TAccessList list = ReadAccessList(path);
    why = list.Describe();
    if (!list.read || list.absent) {
        return false;
    }
    bool userNamed = false;
    for (const TAccessEntry& entry : list.entries) {
        if (entry.inherited ||
            (entry.allows && !entry.isUser && !entry.isSystem && !entry.isAdministrators)) {
            return false;
        }
        userNamed = userNamed || (entry.allows && entry.isUser);
    }
    // Wine derives a file's list from its Unix mode and keeps no protected flag.
    return userNamed && (list.isProtected || UnderWine());
}
