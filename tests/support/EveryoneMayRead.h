#pragma once

#include <QString>

// Lets everyone read a file, as a careless copy or a folder's inherited access would leave a
// password file: on Linux the mode's read bits for the group and others, on Windows a read grant
// for Everyone added to the file's access list. False when the file system keeps no access
// list to widen.
bool GrantEveryoneRead(const QString& path);

// The command that the advice to mend such a file names: chmod on Linux, icacls on Windows.
extern const char* const mendCommand;
