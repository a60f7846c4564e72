; Installer for the Korvane add-in: installs korvane5.mbx with the two
; programs that enter it into, and remove it from, the host's tool lists.
;
;   makensis [-DVERSION=<version>] [-DFILES=<folder>] [-DOUTFILE=<setup.exe>] [-DALL_USERS] korvane.nsi
;
; VERSION is the add-in's version text (default 5.0). FILES is the folder that
; holds korvane5.mbx, korvane-register.exe and korvane-unregister.exe
; (default: the folder of this script).
;
; For the current user (default): installs into %LOCALAPPDATA%\Programs\Korvane
; and registers at once. With -DALL_USERS: installs into Program Files and
; leaves the registration to Active Setup, which runs korvane-register once for
; every user at that user's next logon (also for installs run as SYSTEM).
;
; An upgrade goes into the installed version's folder unless /D=<folder>
; (last, unquoted) names another.
;
; Silent: setup.exe /S; uninstall.exe /S _?=<install folder> (last, unquoted)
; waits for the uninstall to end, and leaves uninstall.exe and the folder
; behind: an uninstaller run in place cannot delete itself. A failed
; registration ends the installer with a status other than 0; its report
; goes to the message box, the details list and the installer's standard
; output, when it has one.

Unicode true
Target amd64-unicode

!include LogicLib.nsh

!define PRODUCT "Korvane"
; The add-in's version text: its first character is the edition.
!ifndef VERSION
  !define VERSION "5.0"
!endif
; Windows wants Active Setup versions as numbers between commas.
!searchreplace ACTIVE_SETUP_VERSION "${VERSION}" "." ","
; Make your own GUID for your product; keep it for all its versions.
!define ACTIVE_SETUP_ID "{5B0E7C2A-93D4-4C61-8F0B-2E6A1D47C935}"
!define ACTIVE_SETUP_KEY "SOFTWARE\Microsoft\Active Setup\Installed Components\${ACTIVE_SETUP_ID}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

!ifndef FILES
  !define FILES "."
!endif
!ifndef OUTFILE
  !define OUTFILE "korvane-setup.exe"
!endif

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show

!ifdef ALL_USERS
  RequestExecutionLevel admin
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
  InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
!else
  RequestExecutionLevel user
  InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
  ; An upgrade into another folder would leave the old files and
  ; uninstall.exe behind, listed nowhere.
  InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
!endif

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!macro CONTEXT
  !ifdef ALL_USERS
    SetShellVarContext all
  !else
    SetShellVarContext current
  !endif
!macroend

Function .onInit
  !insertmacro CONTEXT
FunctionEnd

Function un.onInit
  !insertmacro CONTEXT
FunctionEnd

; Tells the user: details list, message box, and the installer's standard
; output when it has one. Input on the stack: the details, then the first
; line of the message.
!macro TELL UN NAME ICON
Function ${UN}${NAME}
  Exch $0 ; first line
  Exch
  Exch $1 ; details
  Push $2
  DetailPrint "$0"
  DetailPrint "$1"
  ; Seen by whoever started a silent run with its output redirected.
  System::Call 'kernel32::GetStdHandle(i -11) p.r2'
  ${If} $2 P<> 0
  ${AndIf} $2 P<> -1
    FileWrite $2 "$0$\r$\n$1"
  ${EndIf}
  MessageBox ${ICON} "$0$\r$\n$\r$\n$1" /SD IDOK
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

; Shows a failed program's report and ends this installer with status 2.
; Input on the stack: the report, then the first line of the message.
!macro FAIL_WITH_REPORT UN
!insertmacro TELL "${UN}" ShowFailure MB_ICONSTOP
Function ${UN}FailWithReport
  Call ${UN}ShowFailure
  SetErrorLevel 2
  Abort
FunctionEnd
!macroend
!ifndef ALL_USERS
  !insertmacro FAIL_WITH_REPORT ""
!endif
!insertmacro FAIL_WITH_REPORT "un."
!insertmacro TELL "un." Warn MB_ICONEXCLAMATION

!ifndef ALL_USERS
; Another edition's entries would stay after this install, pointing at a
; korvane5.mbx replaced or gone: they go first, while nothing of the installed
; version has changed yet, with the programs this installer carries (the
; installed ones may be missing). Input: $2, the installed version. If
; korvane-unregister fails, the installer stops, leaving that version as it
; was: its files, its Uninstall key and, since korvane-unregister looks at
; every tool list before it removes anything, its entries.
Function UnregisterInstalledEdition
  InitPluginsDir
  File "/oname=$PLUGINSDIR\korvane-unregister.exe" "${FILES}\korvane-unregister.exe"
  nsExec::ExecToStack '"$PLUGINSDIR\korvane-unregister.exe" "$2"'
  Pop $0
  Pop $1
  ${If} $0 != 0
    Push $1
    Push "${PRODUCT} $2 could not be removed from the host's tool lists (status $0)."
    Call FailWithReport
  ${EndIf}
FunctionEnd
!endif

Section "Korvane"
!ifndef ALL_USERS
  ; The version installed now, if any, before this one takes its place.
  ReadRegStr $2 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  StrCpy $3 $2 1
  StrCpy $4 "${VERSION}" 1
  ${If} $2 != ""
  ${AndIf} $3 != $4
    Call UnregisterInstalledEdition
  ${EndIf}
!endif
  SetOutPath "$INSTDIR"
  File "${FILES}\korvane5.mbx"
  File "${FILES}\korvane-register.exe"
  File "${FILES}\korvane-unregister.exe"
  ; With the files: should the registration below fail, uninstalling removes
  ; this version's entries and files.
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef ALL_USERS
  ; Windows runs StubPath once per user at logon, and again when Version rises.
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "${PRODUCT}"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${ACTIVE_SETUP_VERSION}"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" '"$INSTDIR\korvane-register.exe" "$INSTDIR" ${VERSION}'
  WriteRegDWORD HKLM "${ACTIVE_SETUP_KEY}" "IsInstalled" 1
!else
  ; Waits like ExecWait, and also keeps the report and hides the console.
  nsExec::ExecToStack '"$INSTDIR\korvane-register.exe" "$INSTDIR" ${VERSION}'
  Pop $0 ; exit status, or "error" when it could not start
  Pop $1 ; what it wrote: the report when the status is not 0
  ${If} $0 != 0
    Push $1
    Push "Korvane could not be registered with the host (status $0)."
    Call FailWithReport
  ${EndIf}
!endif

  ; Last, once this version is registered: the next installer reads from
  ; here which version's entries it has to remove.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; An uninstaller left in a folder that a later install did not use: the
  ; entries and the Uninstall key are the installed version's, not its own.
  ReadRegStr $2 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $2 != ""
  ${AndIf} $2 != $INSTDIR
    DetailPrint "${PRODUCT} is installed in $2: only the files in $INSTDIR are removed."
  ${ElseIf} ${FileExists} "$INSTDIR\korvane-unregister.exe"
    nsExec::ExecToStack '"$INSTDIR\korvane-unregister.exe" ${VERSION}'
    Pop $0
    Pop $1
    ${If} $0 != 0
      ; Files stay, so that the entries left behind still find them.
      Push $1
      Push "Korvane could not be removed from the host's tool lists (status $0)."
      Call un.FailWithReport
    ${EndIf}
  ${Else}
    ; Gone with an earlier uninstall, or by hand: stopping here would keep
    ; every later uninstall stuck as well.
    Push "To remove them, install ${PRODUCT} ${VERSION} again and uninstall it, or run korvane-unregister.exe ${VERSION}.$\r$\n"
    Push "korvane-unregister.exe is missing: entries of ${PRODUCT} ${VERSION} may be left in the host's tool lists."
    Call un.Warn
  ${EndIf}

  ${If} $2 == ""
  ${OrIf} $2 == $INSTDIR
!ifdef ALL_USERS
    DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
!endif
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
  Delete "$INSTDIR\korvane5.mbx"
  Delete "$INSTDIR\korvane-register.exe"
  Delete "$INSTDIR\korvane-unregister.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
