/*
 * Picks, at each call, where text goes by asking what the standard handle is now: a console, a
 * redirected stream, or nothing usable. The plain writers go straight to Write, while the
 * command-line pair first passes through WriteOrShow, which falls back to a message box.
 */
#include "platform/ConsoleLine.h"

#include <cstdio>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// GetConsoleMode succeeds only on a console handle, so its failure tells a pipe or file apart; the
// mode itself is not used.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetConsoleMode(handle, &mode) != 0;
}

bool IsOpen(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A console takes the text as UTF-16; anything else (a pipe, a file) UTF-8 through the C
// library's stream, whose text mode ends each line as Windows does.
void Write(DWORD which, std::FILE* stream, const QString& text) {
    const HANDLE handle = ::GetStdHandle(which);
    if (IsConsole(handle)) {
        // WriteConsoleW counts UTF-16 units, not bytes, which is what size() gives for Windows'
        // 16-bit wchar_t.
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

} // namespace

void WriteErrorLine(const QString& line) {
    Write(STD_ERROR_HANDLE, stderr, line + QChar('\n'));
}

void WriteOutput(const QString& text) {
    Write(STD_OUTPUT_HANDLE, stdout, text);
}

namespace {

void WriteOrShow(DWORD which, std::FILE* stream, const QString& title, const QString& text,
                 UINT icon) {
    if (IsOpen(::GetStdHandle(which))) {
        // Adds a line break only when missing: "a" and "a\n" both go out as "a\n".
        Write(which, stream, text.endsWith(QChar('\n')) ? text : text + QChar('\n'));
        return;
    }
    // The box needs no closing line breaks: "a\n\n" is shown as "a".
    QString shown = text;
    while (shown.endsWith(QChar('\n'))) {
        shown.chop(1);
    }
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(shown.utf16()),
                  reinterpret_cast<const wchar_t*>(title.utf16()), MB_OK | icon);
}

} // namespace

void SayCommandLineRefusal(const QString& title, const QString& text) {
    WriteOrShow(STD_ERROR_HANDLE, stderr, title, text, MB_ICONERROR);
}

void SayCommandLineAnswer(const QString& title, const QString& text) {
    WriteOrShow(STD_OUTPUT_HANDLE, stdout, title, text, MB_ICONINFORMATION);
}
