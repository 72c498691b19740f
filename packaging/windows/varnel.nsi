Target amd64-unicode
; The Varnel setup program (tools/package.sh --windows): the panel, the recorder, the simulator
; and the demo's launcher and every DLL and Qt plugin they load into Program Files\Varnel, for
; all users; Start menu shortcuts to the panel and to its demo ("Varnel (демо)"); an
; entry in "Apps and features"; the panel offered under "Open with" for .csv records. "/S" installs
; and uninstalls without a word. The uninstaller leaves Documents\Orlamet alone: the profiles,
; the records and the chart's settings are the user's, not the program's. It leaves the demo's
; home (%LOCALAPPDATA%\Varnel\Demo) too: it is each user's own, in each user's profile, where a
; setup program that runs for all users as an administrator cannot tell whose it would remove,
; and it holds only the demo's settings and the last run's log of the simulator.
; A 64-bit stub (the Target above): the default 32-bit one writes to the 32-bit Program Files and
; registry, and under a 64-bit wine does not run at all.
;
; makensis -DVERSION=<x.y.z> -DPACKAGE_DIR=<folder> -DOUTFILE=<setup.exe> varnel.nsi
; PACKAGE_DIR holds files.nsh and unfiles.nsh (the File and Delete lines of the staged files) and
; the icon.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!define APP "Varnel"
!define PUBLISHER "Orlamet"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
!define PROGID "Varnel.csv"
!define DEMO "Varnel (демо)"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${APP}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${APP}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${PACKAGE_DIR}\varnel.ico"
!define MUI_UNICON "${PACKAGE_DIR}\varnel.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\varnel.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section "Varnel"
    SetOutPath "$INSTDIR"
    !include "${PACKAGE_DIR}\files.nsh"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\varnel.exe" "" "$INSTDIR\varnel.exe" 0
    ; The demo: the simulator as a Modbus TCP gateway on a free loopback port and the panel on it,
    ; in a settings home of the demo's own (varnel-demo.exe).
    CreateShortCut "$SMPROGRAMS\${DEMO}.lnk" "$INSTDIR\varnel-demo.exe" "" "$INSTDIR\varnel-demo.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varnel.exe,0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"

    ; "Open with" for .csv, leaving the association to whichever program has it (a
    ; spreadsheet, usually): the panel is named among the types it opens and among the .csv's
    ; candidates, and the .csv key's own default value, the association, is never written.
    WriteRegStr HKLM "Software\Classes\Applications\varnel.exe" "FriendlyAppName" "${APP}"
    WriteRegStr HKLM "Software\Classes\Applications\varnel.exe\SupportedTypes" ".csv" ""
    WriteRegStr HKLM "Software\Classes\Applications\varnel.exe\shell\open\command" "" '"$INSTDIR\varnel.exe" "%1"'
    WriteRegStr HKLM "Software\Classes\${PROGID}" "" "Запись ${APP}"
    WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\varnel.exe,0"
    WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\varnel.exe" "%1"'
    WriteRegStr HKLM "Software\Classes\.csv\OpenWithProgids" "${PROGID}" ""
SectionEnd

Section "Uninstall"
    ; Only what the setup program put there: a folder the user chose may hold files of theirs.
    !include "${PACKAGE_DIR}\unfiles.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${APP}.lnk"
    Delete "$SMPROGRAMS\${DEMO}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Classes\Applications\varnel.exe"
    DeleteRegKey HKLM "Software\Classes\${PROGID}"
    DeleteRegValue HKLM "Software\Classes\.csv\OpenWithProgids" "${PROGID}"
SectionEnd
