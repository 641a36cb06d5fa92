; Per-user installer of the Windows folder: no administrator rights, a Start-menu shortcut, an
; optional shortcut in the Startup folder, and an entry in Apps & features. Its pages, in
; Modern UI 2: welcome, components, folder, progress, and a finish page whose ticked "Start
; Plumbline" starts the program (not offered when the installer runs elevated); a silent run
; (/S) starts nothing. Over an installed copy it runs that copy's uninstaller first, and no other
; program's: a folder holding another Uninstall.exe is refused. The uninstaller removes what was
; installed and leaves the per-user data folder (%LOCALAPPDATA%\Plumbline).
; makensis -DVERSION=x.y.z -DFILES=<install list .nsh> -DUNFILES=<uninstall list .nsh>
;          -DVCRUNTIME=<runtime check list .nsh> -DICON=<.ico> -DOUTFILE=<setup.exe> plumbline.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumbline"
!define PUBLISHER "Plumbline developers"
!define VC_REDIST_URL "https://aka.ms/vs/17/release/vc_redist.x64.exe"

Name "Plumbline"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Plumbline"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Plumbline ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Plumbline"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Plumbline setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Copyright The Plumbline developers. Licensed under the Apache License, Version 2.0."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
; The installer asks for no more than the user's own rights (RequestExecutionLevel user), and
; the program it starts here gets the installer's: when someone started it "as administrator",
; the finish page offers no start (see ElevatedFinishPage).
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "&Start Plumbline"
!define MUI_FINISHPAGE_RUN_FUNCTION StartPlumbline
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ElevatedFinishPage
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; $0 is 1 when this process's token is elevated (TokenElevation), 0 otherwise.
Function IsElevated
  StrCpy $0 0
  System::Call 'advapi32::OpenProcessToken(p -1, i 8, *p .r1) i .r2'   ; TOKEN_QUERY
  ${If} $2 <> 0
    System::Call 'advapi32::GetTokenInformation(p r1, i 20, *i .r3, i 4, *i .r4) i .r2'
    ${If} $2 <> 0
    ${AndIf} $3 <> 0
      StrCpy $0 1
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
FunctionEnd

; Started elevated, the program would run elevated all day: the tray, the dashboard and the
; files it writes, with administrator rights. Windows offers no documented way for an elevated
; process to start one as the signed-in user (Debian's NSIS has no plugin for Explorer's
; ShellExecute), so the finish page offers no start and says where to start it.
Function ElevatedFinishPage
  Call IsElevated
  ${If} $0 = 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
    EnableWindow $mui.FinishPage.Run 0
    SendMessage $mui.FinishPage.Text ${WM_SETTEXT} 0 \
      "STR:Plumbline has been installed on your computer.$\r$\n$\r$\nThis setup runs as an administrator, so it does not start Plumbline, which would run as the administrator too. Start Plumbline from the Start menu.$\r$\n$\r$\nClick Finish to close Setup."
  ${EndIf}
FunctionEnd

Function StartPlumbline
  Call IsElevated
  ${If} $0 = 1
    Return
  ${EndIf}
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\Plumbline.exe"'
FunctionEnd

; $OwnCopy is 1 when $INSTDIR holds the copy recorded under Plumbline's own uninstall key: the
; key's folder, the key's uninstaller there, and Plumbline.exe beside it. That is the only
; uninstaller the installer ever runs.
Var OwnCopy
Function FindOwnCopy
  StrCpy $OwnCopy 0
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "UninstallString"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
  ${AndIf} $1 == '"$INSTDIR\Uninstall.exe"'
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
  ${AndIf} ${FileExists} "$INSTDIR\Plumbline.exe"
    StrCpy $OwnCopy 1
  ${EndIf}
FunctionEnd

; Another program's folder (its own Uninstall.exe, which Plumbline's would replace) is refused:
; the folder page stays, a silent run ends with status 3 before anything is changed.
!macro REFUSE_FOREIGN_FOLDER QUIT
  Call FindOwnCopy
  ${If} $OwnCopy = 0
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    MessageBox MB_OK|MB_ICONSTOP \
      "$INSTDIR holds another program's Uninstall.exe. Choose an empty folder, or the one Plumbline is installed in." /SD IDOK
    !if ${QUIT} == 1
      SetErrorLevel 3
      Quit
    !else
      Abort
    !endif
  ${EndIf}
!macroend
Function CheckFolder
  !insertmacro REFUSE_FOREIGN_FOLDER 0
FunctionEnd

; Windows refuses to replace or delete the program's files while it runs. Its executable can
; be opened for writing only when no process runs it: until then, ask the user to quit it (a
; silent run gives up before anything is changed).
!macro WAIT_UNTIL_NOT_RUNNING
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\Plumbline.exe"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\Plumbline.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "Plumbline is running. Choose Quit in its tray icon's menu, then Retry." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
!macroend

; tensorflowlite_c.dll is built with Microsoft's compiler and needs its runtime, which is not
; part of Windows; without it Windows refuses to start Plumbline.exe with a bare "DLL was not
; found" box. The list (VCRUNTIME) names each runtime DLL the program imports and does not carry
; itself, as !insertmacro VC_RUNTIME_NEEDS "NAME.dll" lines. Each is loaded from System32 alone,
; the way the program will find it, by this 64-bit process (a 32-bit one would see SysWOW64).
Var MissingVcRuntime
!macro VC_RUNTIME_NEEDS NAME
  System::Call 'kernel32::LoadLibraryExW(w "${NAME}", p 0, i 0x800) p .r1'
  ${If} $1 == 0
    StrCpy $MissingVcRuntime "$MissingVcRuntime ${NAME}"
  ${Else}
    System::Call 'kernel32::FreeLibrary(p r1)'
  ${EndIf}
!macroend

; Only tells: the program installs either way, since the runtime may well be installed after it
; (a silent run by a deployment tool that installs the redistributable as its own step). Nothing
; is downloaded or run; Yes opens Microsoft's address in the browser.
Function CheckVcRuntime
  StrCpy $MissingVcRuntime ""
  !include "${VCRUNTIME}"
  ${If} $MissingVcRuntime != ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION \
      "Plumbline needs the Microsoft Visual C++ Redistributable (x64), which is not installed on this computer (missing:$MissingVcRuntime). Without it, Plumbline cannot start.$\r$\n$\r$\nMicrosoft offers it at:$\r$\n${VC_REDIST_URL}$\r$\n$\r$\nOpen that address in your browser now? Plumbline is installed either way." \
      /SD IDNO IDNO done
    ExecShell "open" "${VC_REDIST_URL}"
    done:
  ${EndIf}
FunctionEnd

Section "Plumbline" SecProgram
  SectionIn RO
  SetShellVarContext current
  !insertmacro REFUSE_FOREIGN_FOLDER 1
  !insertmacro WAIT_UNTIL_NOT_RUNNING
  ; Over the installed copy: its own uninstaller first takes away the files of that version.
  ${If} $OwnCopy = 1
    CopyFiles /SILENT "$INSTDIR\Uninstall.exe" "$PLUGINSDIR\old-uninstall.exe"
    ExecWait '"$PLUGINSDIR\old-uninstall.exe" /S _?=$INSTDIR'
  ${EndIf}
  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Plumbline.lnk" "$INSTDIR\Plumbline.exe" "" "$INSTDIR\Plumbline.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Plumbline"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Plumbline.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start Plumbline when I sign in" SecStartup
  SetShellVarContext current
  CreateShortcut "$SMSTARTUP\Plumbline.lnk" "$INSTDIR\Plumbline.exe" "" "$INSTDIR\Plumbline.exe" 0
SectionEnd

Function .onInit
  SetShellVarContext current
  InitPluginsDir
  ; An upgrade keeps the user's choice: no Startup shortcut now, none after.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIfNot} ${FileExists} "$SMSTARTUP\Plumbline.lnk"
    !insertmacro UnselectSection ${SecStartup}
  ${EndIf}
  Call CheckVcRuntime
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  !insertmacro WAIT_UNTIL_NOT_RUNNING
  Delete "$SMPROGRAMS\Plumbline.lnk"
  Delete "$SMSTARTUP\Plumbline.lnk"
  !include "${UNFILES}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
