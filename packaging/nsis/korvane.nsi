; Installer for the Korvane add-in: installs korvane5.mbx with the
; programs that enter it into, and remove it from, the host's tool lists.
;
;   makensis [-DVERSION=<version>] [-DFILES=<folder>] [-DOUTFILE=<setup.exe>] [-DALL_USERS] korvane.nsi
;
; VERSION is the add-in's version text (default 5.0). FILES is the folder that
; holds korvane5.mbx, korvane-register.exe and korvane-unregister.exe, and
; with -DALL_USERS korvane-all-users.exe (default: the folder of this script).
;
; For the current user (default): installs into %LOCALAPPDATA%\Programs\Korvane
; and registers at once. With -DALL_USERS: installs into Program Files and
; registers every user profile of the machine at once, logged on or not,
; with korvane-all-users; a user whose tool list the host makes later is
; registered at a later logon by the program's logon run, which Windows
; starts for every user.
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
; Windows runs each of its values at every user's logon, as that user.
!define LOGON_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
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
!insertmacro FAIL_WITH_REPORT ""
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
!else
; The same for every user profile of the machine. korvane-all-users goes on
; past a profile that fails, which it leaves as it was; the others that it
; emptied are registered again at their next logon by the installed
; version's logon run, which stays.
Function UnregisterInstalledEdition
  InitPluginsDir
  File "/oname=$PLUGINSDIR\korvane-all-users.exe" "${FILES}\korvane-all-users.exe"
  nsExec::ExecToStack '"$PLUGINSDIR\korvane-all-users.exe" unregister "$2"'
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
  ; The version installed now, if any, before this one takes its place.
  ReadRegStr $2 SHCTX "${UNINSTALL_KEY}" "DisplayVersion"
  StrCpy $3 $2 1
  StrCpy $4 "${VERSION}" 1
  ${If} $2 != ""
  ${AndIf} $3 != $4
    Call UnregisterInstalledEdition
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "${FILES}\korvane5.mbx"
  File "${FILES}\korvane-register.exe"
  File "${FILES}\korvane-unregister.exe"
!ifdef ALL_USERS
  File "${FILES}\korvane-all-users.exe"
!endif
  ; With the files: should the registration below fail, uninstalling removes
  ; this version's entries and files.
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef ALL_USERS
  ; Every user profile of the machine, logged on or not.
  nsExec::ExecToStack '"$INSTDIR\korvane-all-users.exe" register "$INSTDIR" ${VERSION}'
  Pop $0
  Pop $1
  ${If} $0 != 0
    Push $1
    Push "Korvane could not be registered with the host for every user (status $0)."
    Call FailWithReport
  ${EndIf}
  ; At each logon it registers a tool list that the host has made since,
  ; and writes nothing while every list holds the edition.
  WriteRegStr HKLM "${LOGON_RUN_KEY}" "${PRODUCT}" '"$INSTDIR\korvane-all-users.exe" logon "$INSTDIR" ${VERSION}'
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
!ifdef ALL_USERS
  ${ElseIf} ${FileExists} "$INSTDIR\korvane-all-users.exe"
    nsExec::ExecToStack '"$INSTDIR\korvane-all-users.exe" unregister ${VERSION}'
    Pop $0
    Pop $1
    ${If} $0 != 0
      ; Files stay, and so does the logon run, for the entries left behind.
      Push $1
      Push "Korvane could not be removed from the host's tool lists of every user (status $0)."
      Call un.FailWithReport
    ${EndIf}
  ${Else}
    Push "To remove them, install ${PRODUCT} ${VERSION} again and uninstall it, or run korvane-all-users.exe unregister ${VERSION}.$\r$\n"
    Push "korvane-all-users.exe is missing: entries of ${PRODUCT} ${VERSION} may be left in the users' tool lists."
    Call un.Warn
  ${EndIf}
!else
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
!endif

  ${If} $2 == ""
  ${OrIf} $2 == $INSTDIR
!ifdef ALL_USERS
    DeleteRegValue HKLM "${LOGON_RUN_KEY}" "${PRODUCT}"
!endif
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ${EndIf}
  Delete "$INSTDIR\korvane5.mbx"
  Delete "$INSTDIR\korvane-register.exe"
  Delete "$INSTDIR\korvane-unregister.exe"
!ifdef ALL_USERS
  Delete "$INSTDIR\korvane-all-users.exe"
!endif
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
