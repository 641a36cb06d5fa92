; Per-user installer of the Windows folder: no administrator rights, a Start-menu shortcut, an
; optional shortcut in the Startup folder, and an entry in Apps & features. The uninstaller
; removes what was installed and leaves the per-user data folder (%LOCALAPPDATA%\Plumbline).
; makensis -DVERSION=x.y.z -DFILES=<install list .nsh>
;          -DUNFILES=<uninstall list .nsh> -DICON=<.ico> -DOUTFILE=<setup.exe> plumbline.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumbline"
!define PUBLISHER "Plumbline developers"

Name "Plumbline"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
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
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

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

Section "Plumbline" SecProgram
  SectionIn RO
  SetShellVarContext current
  !insertmacro WAIT_UNTIL_NOT_RUNNING
  ; Over an installed copy: its own uninstaller first takes away the files of that version.
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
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
