#include "platform/RunningProgram.h"

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

void Close(void* handle) {
    ::CloseHandle(handle);
}

} // namespace

TRunningProgram::TRunningProgram(const char* name) {
    const std::wstring mark = L"Orlamet.Varnel." + Wide(name);
    // Only its existence counts: a second instance opens the same mutex and never waits on it.
    // A mark that cannot be made (the global one, where a policy forbids it) is left out; the
    // program runs all the same.
    local = THandle(::CreateMutexW(nullptr, FALSE, mark.c_str()), Close);
    global = THandle(::CreateMutexW(nullptr, FALSE, (L"Global\\" + mark).c_str()), Close);
}
