Target amd64-unicode
; The Varnel setup program (tools/package.sh --windows): the panel, the recorder, the simulator
; and the demo's launcher and every DLL and Qt plugin they load into Program Files\Varnel, for
; all users, with the licences of all of it in licenses\; Start menu shortcuts to the panel and
; to its demo ("Varnel (демо)"); an entry in "Apps and features"; the panel offered under "Open
; with" for .csv records. "/S" installs and uninstalls without a word. The uninstaller leaves
; Documents\Orlamet alone: the profiles, the records and the chart's settings are the user's, not
; the program's. It leaves the demo's home (%LOCALAPPDATA%\Varnel\Demo) too: it is each user's
; own, in each user's profile, where a setup program that runs for all users as an administrator
; cannot tell whose it would remove, and it holds only the demo's settings and the last run's log
; of the simulator.
;
; Never a mix of versions. Each Varnel program holds a named mark while it runs
; (platform/RunningProgram.h); the setup program and the uninstaller look for the four first
; (running.nsh) and touch nothing while one runs: asked, they name the programs and offer to try
; again once they are closed; silent, they end with exit code 2 and change nothing. The setup
; program unpacks every new file into a folder of its own first (.varnel-new, on the same disk),
; then moves each old file aside (.varnel-old) and the new one into its place: each move is
; whole, so no file is ever left half written, and a move that fails puts every file back as it
; was. The files of the version before that this one no longer ships go aside too (the list each
; version leaves, uninstall.files), so nothing of an older Qt stays beside the new one.
;
; The finish page offers no "Run Varnel": the setup program runs as an administrator, maybe under
; another account whose password was typed, and the panel started from it would run as that
; account, with its Documents folder. The Start menu starts it as the user.
;
; A 64-bit stub (the Target above): the default 32-bit one writes to the 32-bit Program Files and
; registry, and under a 64-bit wine does not run at all.
;
; makensis -DVERSION=<x.y.z> -DPACKAGE_DIR=<folder> -DOUTFILE=<setup.exe> varnel.nsi
; PACKAGE_DIR holds what tools/package-windows.sh writes for it: files.nsh (the File lines of the
; staged files, into the folder of new files), place.nsh and takeback.nsh (each file moved into
; its place, and back), unfiles.nsh (the uninstaller's Delete lines), uninstall.files,
; uninstall.exe (uninstall.nsi), the icon, the pictures and GPL-3.txt.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
; Its manifest: Windows 10 and 11, drawn at each monitor's scale, long paths.
ManifestSupportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"
ManifestLongPathAware true
; A file that cannot be written stops the setup; it is never skipped.
AllowSkipFiles off

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "TextFunc.nsh"
!include "x64.nsh"

!define APP "Varnel"
!define PUBLISHER "Orlamet"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnel"
!define PROGID "Varnel.csv"
!define DEMO "Varnel (демо)"
; The new files, unpacked before anything of the old install is touched, and the old ones set
; aside while the new ones go into place; both beside the programs, on the same disk, where a move
; is a rename.
!define NEW "$INSTDIR\.varnel-new"
!define OLD "$INSTDIR\.varnel-old"
; Every file this version installs, one path a line: what the next version's setup sets aside.
!define LIST "uninstall.files"
; The uninstaller this script writes, which removes the files. "Apps and features" and everyone
; else run uninstall.exe (uninstall.nsi), which looks for running programs first and hands over
; to it: NSIS's own uninstaller hands its work to a copy of itself in the temporary folder and
; ends at once with exit code 0, so a refusal of its own could never reach whoever ran it.
!define REMOVER "uninstall-files.exe"
; The exit code of a silent setup or uninstall that found a Varnel program running, or could not
; put the files in place: nothing was changed.
!define REFUSED 2

Name "${APP}"
Caption "Установка ${APP} ${VERSION}"
UninstallCaption "Удаление ${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${APP}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ${APP}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PUBLISHER}"

; The program's own pictures (packaging/windows/make-icon.sh), drawn at twice NSIS's sizes and
; fitted to the page.
!define MUI_ICON "${PACKAGE_DIR}\varnel.ico"
!define MUI_UNICON "${PACKAGE_DIR}\varnel.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PACKAGE_DIR}\wizard.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PACKAGE_DIR}\wizard.bmp"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${PACKAGE_DIR}\header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${PACKAGE_DIR}\header.bmp"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING

!define MUI_WELCOMEPAGE_TITLE "Установка ${APP} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Будут установлены панель управления прибором Varnel, регистратор показаний, имитатор прибора и демо панели на нём, для всех пользователей этого компьютера.$\r$\n$\r$\nЕсли программы Varnel сейчас открыты, закройте их: пока они работают, их файлы не заменить.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
; The GPL grants rights and asks no consent: the page goes on with "Далее", not "Принимаю".
!define MUI_LICENSEPAGE_TEXT_TOP "Varnel — свободная программа. Её лицензия — GNU GPL версии 3:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Принимать лицензию не нужно: она даёт право запускать, изучать, изменять и распространять Varnel. Лицензии библиотек, поставляемых с ним, будут в папке licenses рядом с программой."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${PACKAGE_DIR}\GPL-3.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${APP} ${VERSION} установлен"
!define MUI_FINISHPAGE_TEXT "Панель и её демо — в меню «Пуск»: «${APP}» и «${DEMO}».$\r$\n$\r$\nЛицензии программы и библиотек, поставляемых с ней, и где взять их исходные тексты — в папке licenses рядом с программой.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_FINISH

Var userDocuments
Var userLocal
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Программы Varnel будут удалены из этой папки. Ваши данные останутся: профили, записи и настройки — в папке «Документы», в Orlamet ($userDocuments\Orlamet), настройки демо — в $userLocal\Varnel\Demo; у других пользователей — в их таких же папках."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

!addincludedir "${__FILEDIR__}"
!include "running.nsh"
!insertmacro AwaitNoneRunning "" "установку"
!insertmacro AwaitNoneRunning "un." "удаление"

; ---- Files moved whole ----

; The first file that could not be moved, or empty.
Var failed

; REL's old file aside and its new one in its place; after a failure, nothing more.
!macro PutInPlace REL
    ${If} $failed == ""
    ${AndIf} ${FileExists} "$INSTDIR\${REL}"
        ClearErrors
        Rename "$INSTDIR\${REL}" "${OLD}\${REL}"
        ${IfThen} ${Errors} ${|} StrCpy $failed "$INSTDIR\${REL}" ${|}
    ${EndIf}
    ${If} $failed == ""
        ClearErrors
        Rename "${NEW}\${REL}" "$INSTDIR\${REL}"
        ${IfThen} ${Errors} ${|} StrCpy $failed "$INSTDIR\${REL}" ${|}
    ${EndIf}
!macroend

; REL as it was: a new file put in place goes back among the new ones, its old one comes back.
!macro TakeBack REL
    ${IfNot} ${FileExists} "${NEW}\${REL}"
    ${AndIf} ${FileExists} "$INSTDIR\${REL}"
        Rename "$INSTDIR\${REL}" "${NEW}\${REL}"
    ${EndIf}
    ${If} ${FileExists} "${OLD}\${REL}"
        Rename "${OLD}\${REL}" "$INSTDIR\${REL}"
    ${EndIf}
!macroend

; The older version's files that this one does not ship, aside with the others ($0 = 1), or back
; ($0 = 0); the older version named them in its list.
Function MoveUnshipped
    ClearErrors
    FileOpen $3 "$INSTDIR\${LIST}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    ${Do}
        ClearErrors
        FileRead $3 $4
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        ${TrimNewLines} "$4" $4
        ${If} $4 == ""
        ${OrIf} ${FileExists} "${NEW}\$4"
            ${Continue}
        ${EndIf}
        ${If} $0 == 1
        ${AndIf} ${FileExists} "$INSTDIR\$4"
            ${GetParent} "${OLD}\$4" $5
            CreateDirectory "$5"
            Rename "$INSTDIR\$4" "${OLD}\$4"
        ${ElseIf} $0 == 0
        ${AndIf} ${FileExists} "${OLD}\$4"
            Rename "${OLD}\$4" "$INSTDIR\$4"
        ${EndIf}
    ${Loop}
    FileClose $3
FunctionEnd

Function .onInit
    SetShellVarContext all
    SetRegView 64
    Call AwaitNoneRunning
FunctionEnd

; A setup stopped while it unpacked leaves the old install as it was, and no folder of new files.
Function .onInstFailed
    RMDir /r "${NEW}"
FunctionEnd

Function un.onInit
    SetShellVarContext current
    StrCpy $userDocuments $DOCUMENTS
    StrCpy $userLocal $LOCALAPPDATA
    SetShellVarContext all
    SetRegView 64
    Call un.AwaitNoneRunning
FunctionEnd

Section "Varnel"
    ; A program started while the pages were shown.
    Call AwaitNoneRunning
    ; What a setup stopped by force (a power cut) may have left.
    RMDir /r "${NEW}"
    RMDir /r "${OLD}"
    CreateDirectory "${NEW}"
    !include "${PACKAGE_DIR}\files.nsh"
    SetOutPath "${NEW}"
    File "${PACKAGE_DIR}\${LIST}"
    File "${PACKAGE_DIR}\uninstall.exe"
    WriteUninstaller "${NEW}\${REMOVER}"
    SetOutPath "$INSTDIR"

    StrCpy $failed ""
    CreateDirectory "${OLD}"
    StrCpy $0 1
    Call MoveUnshipped
    !include "${PACKAGE_DIR}\place.nsh"
    ${If} $failed != ""
        !include "${PACKAGE_DIR}\takeback.nsh"
        StrCpy $0 0
        Call MoveUnshipped
        RMDir /r "${NEW}"
        RMDir /r "${OLD}"
        SetErrorLevel ${REFUSED}
        ${IfNot} ${Silent}
            MessageBox MB_OK|MB_ICONSTOP "Не удалось заменить файл $failed. Установка прервана: все файлы остались как были."
        ${EndIf}
        Abort "Не удалось заменить файл $failed: все файлы остались как были."
    ${EndIf}
    ; Only the new files' empty folders are left there.
    RMDir /r "${NEW}"
    ; An old file something still holds goes when Windows starts next.
    RMDir /r /REBOOTOK "${OLD}"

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
    Call un.AwaitNoneRunning
    ; Only what the setup program put there: a folder the user chose may hold files of theirs.
    !include "${PACKAGE_DIR}\unfiles.nsh"
    Delete "$INSTDIR\${LIST}"
    Delete "$INSTDIR\${REMOVER}"
    ; uninstall.exe, which started this one, ends at once: a moment's wait at most.
    ${For} $0 1 50
        Delete "$INSTDIR\uninstall.exe"
        ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
            ${Break}
        ${EndIf}
        Sleep 100
    ${Next}
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${APP}.lnk"
    Delete "$SMPROGRAMS\${DEMO}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Classes\Applications\varnel.exe"
    DeleteRegKey HKLM "Software\Classes\${PROGID}"
    DeleteRegValue HKLM "Software\Classes\.csv\OpenWithProgids" "${PROGID}"
SectionEnd
