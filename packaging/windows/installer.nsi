; The Windows installer, built on Linux by scripts/package-windows.sh:
;   makensis -DARCH=x86|amd64 -DPROGRAM=<varkel-ddns-client.exe> -DOUTFILE=<setup.exe> installer.nsi
; x86 is the installer around the 32-bit program that users get (into Program Files (x86) on
; 64-bit Windows); amd64 wraps the 64-bit build of the same sources.
Unicode true
!if "${ARCH}" == "amd64"
    Target amd64-unicode
!endif
!include "MUI2.nsh"
!include "WinMessages.nsh"

!define APP "Varkell.NET DDNS Client"
!define WINDOW_CAPTION "Varkel.NET DDNS Client"
!define EXE "varkel-ddns-client.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VarkelNET.DDNSClient"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\VarkelNET\DynDNSClient"
!getdllversion "${PROGRAM}" VERSION_
!define VERSION "${VERSION_1}.${VERSION_2}.${VERSION_3}"

Name "${APP}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!if "${ARCH}" == "amd64"
    InstallDir "$PROGRAMFILES64\Varkel.NET DDNS Client"
!else
    InstallDir "$PROGRAMFILES32\Varkel.NET DDNS Client"
!endif
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "CompanyName" "Varkel.NET"
VIAddVersionKey "LegalCopyright" "Copyright 2026 Varkel.NET"
VIAddVersionKey "FileDescription" "${APP} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP} now"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Add/Remove Programs lists what the installer's own view holds.
!macro UninstallView
    !if "${ARCH}" == "amd64"
        SetRegView 64
    !endif
!macroend

Section "Program"
    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${PROGRAM}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\${EXE}"
    !insertmacro UninstallView
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Varkel.NET"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; The engine: a service that keeps the record right with nobody logged in.
    ExecWait '"$INSTDIR\${EXE}" --install-service' $0
    IntCmp $0 0 +2
        DetailPrint "The update engine could not be registered (status $0)."
SectionEnd

; A running copy is asked to end as at the end of a session, which it agrees to at once.
Function un.EndRunningCopies
    StrCpy $1 0
    again:
        FindWindow $0 "" "${WINDOW_CAPTION}"
        StrCmp $0 0 done
        SendMessage $0 ${WM_QUERYENDSESSION} 0 0 $2 /TIMEOUT=5000
        SendMessage $0 ${WM_ENDSESSION} 1 0 /TIMEOUT=5000
        Sleep 200
        IntOp $1 $1 + 1
        IntCmp $1 50 done again done
    done:
FunctionEnd

; The window goes before the process does: the program file is free once the process is gone.
Function un.DeleteProgram
    StrCpy $1 0
    again:
        Delete "$INSTDIR\${EXE}"
        IfFileExists "$INSTDIR\${EXE}" 0 done
        Sleep 200
        IntOp $1 $1 + 1
        IntCmp $1 100 done again done
    done:
FunctionEnd

Section "-un.Program"
    ExecWait '"$INSTDIR\${EXE}" --uninstall-service'
    Call un.EndRunningCopies
    Call un.DeleteProgram
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetShellVarContext all
    Delete "$SMPROGRAMS\${APP}.lnk"
    ; The program keeps its entries in the view of 32-bit programs.
    SetRegView 32
    DeleteRegValue HKLM "${RUN_KEY}" "zorvoClient"
    DeleteRegValue HKCU "${RUN_KEY}" "zorvoClient"
    !insertmacro UninstallView
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Settings (account, host and last address)" SettingsSection
    SetRegView 32
    DeleteRegKey HKLM "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKLM "Software\VarkelNET"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\VarkelNET"
SectionEnd
