#pragma once

#include <QString>
#include <string>

// The name a Win32 call is given for a path, as Qt's own calls name it: the system's full path
// (GetFullPathNameW: the folder a relative path is in, '/' and "..", a trailing dot or space
// dropped as the system drops them) in its long form, "\\?\C:\..." or "\\?\UNC\server\share\...",
// which MAX_PATH does not bound whether or not the program is long-path aware. A name of the
// device namespace stays as the system makes it: "\\.\COM3", "\\.\pipe\x", and "\\.\NUL" for the
// "NUL" (or "C:\folder\nul.txt") that Windows keeps for a device of its own. Windows only.
std::wstring LongPathName(const QString& path);

// What the device namespace names in `name` (LongPathName's), or nothing for a path of the file
// system: a named pipe, or any other device.
enum class TDeviceName { None, Pipe, Device };
TDeviceName DeviceNameOf(const std::wstring& name);
