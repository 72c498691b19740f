Target amd64-unicode
; uninstall.exe, what "Apps and features" runs to remove Varnel ("/S": without a word). Before
; anything is removed it looks for the Varnel programs that run (running.nsh): asked, it names them
; and offers to try again once they are closed; silent, it ends with exit code 2, and nothing is
; changed. Then it starts the uninstaller varnel.nsi writes beside it (uninstall-files.exe), which
; removes the files and this program too, and ends with exit code 0. It is a program of its own,
; not NSIS's uninstaller, because that one hands its work to a copy of itself in the temporary
; folder and ends at once with exit code 0, so no refusal of its own could reach whoever ran it.
;
; makensis -DVERSION=<x.y.z> -DPACKAGE_DIR=<folder> -DOUTFILE=<uninstall.exe> uninstall.nsi

Unicode true
RequestExecutionLevel admin
; Its manifest: Windows 10 and 11, drawn at each monitor's scale, long paths.
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
ManifestLongPathAware true

!include "LogicLib.nsh"

!define REFUSED 2
!define REMOVER "uninstall-files.exe"

Name "Varnel"
Caption "Удаление Varnel"
OutFile "${OUTFILE}"
Icon "${PACKAGE_DIR}\varnel.ico"
; Its only window is the box that names the running programs, drawn by the common controls 6.
XPStyle on
SilentInstall normal
AutoCloseWindow true

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "Varnel"
VIAddVersionKey /LANG=1049 "CompanyName" "Orlamet"
VIAddVersionKey /LANG=1049 "FileDescription" "Удаление Varnel"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Orlamet"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"

!addincludedir "${__FILEDIR__}"
!include "running.nsh"
!insertmacro AwaitNoneRunning "" "удаление"

Function .onInit
    Call AwaitNoneRunning
    ClearErrors
    ${If} ${Silent}
        Exec '"$EXEDIR\${REMOVER}" /S'
    ${Else}
        Exec '"$EXEDIR\${REMOVER}"'
    ${EndIf}
    ${If} ${Errors}
        SetErrorLevel ${REFUSED}
        ${IfNot} ${Silent}
            MessageBox MB_OK|MB_ICONSTOP "Не удалось запустить $EXEDIR\${REMOVER}."
        ${EndIf}
    ${Else}
        ; Quit from here would otherwise end it as aborted, with exit code 2.
        SetErrorLevel 0
    ${EndIf}
    Quit
FunctionEnd

Section
SectionEnd
