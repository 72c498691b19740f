/* Starts a program as Windows starts a GUI program from a console or from Explorer: with no
 * standard input, output or error. tools/windows-install-test.sh builds it with MinGW and runs
 * the panel with a wrong option through it, where what the panel says must be a message box.
 *   start-without-std-handles.exe PROGRAM [ARGUMENTS...]   exits with PROGRAM's exit code */
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    /* The command line after our own name, as it was given. */
    const wchar_t* line = GetCommandLineW();
    const wchar_t* rest = wcsstr(line, argv[1]);
    if (rest != NULL && rest > line && rest[-1] == L'"') {
        --rest;
    }
    wchar_t* command = _wcsdup(rest != NULL ? rest : argv[1]);
    STARTUPINFOW startup = {sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process;
    if (command == NULL ||
        !CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 3;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
