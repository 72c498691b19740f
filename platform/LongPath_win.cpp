#include "platform/LongPath_win.h"

#include <QDir>
#include <cwctype>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

const std::wstring longPrefix = L"\\\\?\\";
const std::wstring devicePrefix = L"\\\\.\\";

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix, std::size_t at = 0) {
    if (text.size() < at + prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(text[at + i]) != std::towlower(prefix[i])) {
            return false;
        }
    }
    return true;
}

// "C:\" at `at`: a drive's folder, not the drive itself ("C:").
bool IsDriveFolder(const std::wstring& text, std::size_t at) {
    return text.size() >= at + 3 && std::iswalpha(text[at]) != 0 && text[at + 1] == L':' &&
           text[at + 2] == L'\\';
}

// The system's own clean-up of `name`, or `name` when the system cannot say.
std::wstring FullPathName(const std::wstring& name) {
    const DWORD size = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return name;
    }
    std::wstring full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size) {
        return name;
    }
    full.resize(written);
    return full;
}

} // namespace

std::wstring LongPathName(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Both forms are past the system's clean-up: it leaves them as they are.
    if (native.empty() || native.rfind(longPrefix, 0) == 0 || native.rfind(devicePrefix, 0) == 0) {
        return native;
    }
    const std::wstring full = FullPathName(native);
    if (full.rfind(longPrefix, 0) == 0 || full.rfind(devicePrefix, 0) == 0) {
        return full;
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return longPrefix + L"UNC\\" + full.substr(2);
    }
    if (IsDriveFolder(full, 0)) {
        return longPrefix + full;
    }
    return full;
}

TDeviceName DeviceNameOf(const std::wstring& name) {
    if (name.rfind(longPrefix, 0) != 0 && name.rfind(devicePrefix, 0) != 0) {
        return TDeviceName::None;
    }
    const std::size_t rest = longPrefix.size();
    // A drive's folder, a share's, or a volume's by its GUID: the file system in long form.
    if (IsDriveFolder(name, rest) || StartsWithNoCase(name, L"UNC\\", rest) ||
        (StartsWithNoCase(name, L"Volume{", rest) &&
         name.find(L"}\\", rest) != std::wstring::npos)) {
        return TDeviceName::None;
    }
    return StartsWithNoCase(name, L"pipe\\", rest) ? TDeviceName::Pipe : TDeviceName::Device;
}
