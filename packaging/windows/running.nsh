; The Varnel programs that run, for the setup program (varnel.nsi) and the uninstaller
; (uninstall.nsi): each holds a named mutex while it runs (platform/RunningProgram.h),
; "Orlamet.Varnel.NAME" in its session and "Global\Orlamet.Varnel.NAME" for everyone's.
; Needs LogicLib.nsh and a REFUSED define (the exit code of a silent run that found one).

; The Varnel programs whose marks are there, one a line after a line break, in $R9; empty when
; none runs. A mark another user's program made may be closed to us: it is there all the same.
!macro FindMark NAME TITLE
    StrCpy $1 0
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\Orlamet.Varnel.${NAME}") p.r1 ?e'
    Pop $2
    ${If} $1 == 0
    ${AndIf} $2 != 5
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Orlamet.Varnel.${NAME}") p.r1 ?e'
        Pop $2
    ${EndIf}
    ${If} $1 != 0
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    ${If} $1 != 0
    ${OrIf} $2 == 5
        StrCpy $R9 "$R9$\r$\n    ${TITLE} (${NAME}.exe)"
    ${EndIf}
!macroend

; Until none of them runs: asked, the user closes them and tries again, or gives up (exit code 1);
; silent, the program ends with ${REFUSED} at once. Nothing has been changed when it ends.
!macro AwaitNoneRunning UN WHAT
Function ${UN}AwaitNoneRunning
    retry:
    StrCpy $R9 ""
    !insertmacro FindMark "varnel" "панель Varnel"
    !insertmacro FindMark "varnel-recorder" "регистратор показаний"
    !insertmacro FindMark "varnel-sim" "имитатор прибора"
    !insertmacro FindMark "varnel-demo" "демо Varnel"
    ${If} $R9 == ""
        Return
    ${EndIf}
    ${If} ${Silent}
        SetErrorLevel ${REFUSED}
        Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Сейчас работают программы Varnel:$R9$\r$\n$\r$\nЗакройте их и нажмите «Повтор». «Отмена» прервёт ${WHAT}: ничего не изменится." IDRETRY retry
    ; Given up by the user, as NSIS says of a cancelled setup.
    SetErrorLevel 1
    Quit
FunctionEnd
!macroend

