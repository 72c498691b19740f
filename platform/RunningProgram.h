#pragma once

#include <memory>

// While a Varnel program runs it holds a mark the setup program and the uninstaller look for
// before they touch a file, as Windows installers do (a program's DLLs replaced under it would
// leave old and new code in one process, and a file it holds cannot be replaced at all). On
// Windows the mark is a named mutex, "Orlamet.Varnel.NAME" in the program's session and
// "Global\Orlamet.Varnel.NAME" for the other users' sessions, with NAME the program's file name
// without ".exe"; packaging/windows/running.nsh names the same four. Elsewhere it is nothing: a
// package manager replaces a running program's files without harm.
class TRunningProgram {
public:
    explicit TRunningProgram(const char* name);

private:
    // The system's handles, closed with the object; none on Linux.
    using THandle = std::unique_ptr<void, void (*)(void*)>;
    THandle local{nullptr, nullptr};
    THandle global{nullptr, nullptr};
};
