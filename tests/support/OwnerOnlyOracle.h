#pragma once

#include <QString>

// Whether nobody but the file's owner may read it, read by the system's own means beside the
// product's check (platform/OwnerOnlyFile): on Linux the mode, on Windows every entry of the
// access list, which may name only the user, the system and the administrators and inherit
// nothing. `why` gets what was read, for a failure's message.
bool OnlyTheOwnerMayRead(const QString& path, QString& why);
