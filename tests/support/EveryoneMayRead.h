#pragma once

#include <QString>

// Adds a read grant for Everyone to a file's access list, as a careless copy or a folder's
// inherited access would leave a password file on Windows. False when the file system keeps no
// access list to widen.
bool GrantEveryoneRead(const QString& path);
