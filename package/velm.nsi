; VELM's per-user installer, built by scripts/package with Debian's nsis:
;   makensis -DVERSION=0.88 -DSTAGE=DIR -DOUTFILE=FILE -DICON=FILE velm.nsi
; STAGE holds the files of the zip's folder. Everything goes into the user's
; own folders and registry hive, so no administrator rights are asked for.
;
; Silent mode (/S) for scripted installs: /STARTUP=1 or /STARTUP=0 ticks or
; clears "Start VELM when I sign in" (without it, an existing Startup shortcut
; keeps it ticked), /D=FOLDER installs elsewhere. The uninstaller takes /S.
;
; The shipped sequence sets are VELM's and are replaced at every install;
; velmrc, which includes them, is the user's and is written only when there
; is none.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include Sections.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VELM"
!define SHORTCUT "VELM.lnk"

Name "VELM ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\VELM"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start VELM now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartVelm
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; --- shared by installer and uninstaller -----------------------------------

; CloseVelm: ends every running VELM of this desktop through its hidden
; window's WM_CLOSE, so that it exits as after Exit in its menu, and waits
; for each process to end, which releases velm.exe for replacing or
; deleting. A VELM that stays (one started as administrator does not take
; messages from a normal program) is left to the user: Retry or Cancel.
!macro CLOSE_VELM un
Function ${un}CloseVelm
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ${Do}
    FindWindow $0 "VELMWindow"
    ${If} $0 = 0
      ${Break}
    ${EndIf}
    ${If} $3 >= 5
      MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "VELM is still running. Choose Exit in its menu in the notification area, then Retry." /SD IDCANCEL IDRETRY retry
      Abort "VELM is still running."
      retry:
      StrCpy $3 0
    ${EndIf}
    DetailPrint "Ending the running VELM"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1) i'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 10000) i'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${Else}
      Sleep 500
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_VELM ""
!insertmacro CLOSE_VELM "un."

; SameFile: takes two paths from the stack and leaves 1 there when both
; files hold the same bytes, 0 when they differ or one cannot be read. This
; is how a velmrc the user has changed is told from the one installed.
!macro SAME_FILE un
Function ${un}SameFile
  Exch $R0
  Exch
  Exch $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R6 0
  ClearErrors
  FileOpen $R2 $R1 r
  IfErrors done
  FileOpen $R3 $R0 r
  IfErrors close_first
  FileSeek $R2 0 END $R4
  FileSeek $R3 0 END $R5
  StrCmp $R4 $R5 0 close_both
  FileSeek $R2 0 SET
  FileSeek $R3 0 SET
  compare:
    ClearErrors
    FileReadByte $R2 $R4
    IfErrors same
    FileReadByte $R3 $R5
    StrCmp $R4 $R5 compare close_both
  same:
    StrCpy $R6 1
  close_both:
    FileClose $R3
  close_first:
    FileClose $R2
  done:
  StrCpy $R0 $R6
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Exch $R0
FunctionEnd
!macroend
!insertmacro SAME_FILE ""
!insertmacro SAME_FILE "un."

; --- installer -----------------------------------------------------------

Section "VELM" SecVelm
  SectionIn RO
  Call CloseVelm
  SetOutPath "$INSTDIR"
  File "${STAGE}\velm.exe"
  File "${STAGE}\velm-import.exe"
  File "${STAGE}\velm-names.bin"
  File "${STAGE}\README.txt"
  File "${STAGE}\x11-en_US.Compose"
  File "${STAGE}\x11-en_US.velmrc"
  File "${STAGE}\x11-en_US.LICENSE.txt"
  File "${STAGE}\velm-additions.velmrc"
  File "${STAGE}\velm-additions.LICENSE.txt"
  File "${STAGE}\velm-import.LICENSE.txt"
  Call InstallVelmrc
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; A shortcut's working folder is the output folder, $INSTDIR: VELM reads
  ; its velmrc from the folder it starts in.
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\velm.exe"
  Call RegisterUninstaller
SectionEnd

Section /o "Start VELM when I sign in" SecStartup
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMSTARTUP\${SHORTCUT}" "$INSTDIR\velm.exe"
SectionEnd

; An upgrade with the box cleared takes an earlier Startup shortcut away.
Section "-NoStartup"
  ${IfNot} ${SectionIsSelected} ${SecStartup}
    Delete "$SMSTARTUP\${SHORTCUT}"
  ${EndIf}
SectionEnd

; velmrc is the user's: written when there is none, and never again. Only
; a velmrc from before the shipped sets, which installs marked with a copy
; of the default they wrote (velmrc.default), is looked at: still that
; default, it gives way to the new one; changed, it stays as it is and the
; new default goes beside it as velmrc.new.
Function InstallVelmrc
  Push $0
  ${If} ${FileExists} "$INSTDIR\velmrc.default"
  ${AndIf} ${FileExists} "$INSTDIR\velmrc"
    Push "$INSTDIR\velmrc"
    Push "$INSTDIR\velmrc.default"
    Call SameFile
    Pop $0
    ${If} $0 = 1
      Delete "$INSTDIR\velmrc"
    ${Else}
      File "/oname=$INSTDIR\velmrc.new" "${STAGE}\velmrc"
      DetailPrint "Kept your changed velmrc; the new default is velmrc.new"
      MessageBox MB_ICONINFORMATION|MB_OK "Your velmrc has changes of your own, so it stays as it is. The new default configuration, which includes the shipped sets and leaves room for your own sequences, is beside it as velmrc.new." /SD IDOK
    ${EndIf}
  ${ElseIf} ${FileExists} "$INSTDIR\velmrc.new"
    ; Left beside a kept velmrc by an earlier upgrade: the new default
    ; replaces it.
    File "/oname=$INSTDIR\velmrc.new" "${STAGE}\velmrc"
  ${EndIf}
  Delete "$INSTDIR\velmrc.default"
  ${IfNot} ${FileExists} "$INSTDIR\velmrc"
    File "/oname=$INSTDIR\velmrc" "${STAGE}\velmrc"
  ${EndIf}
  Pop $0
FunctionEnd

; The entry of the user's Apps list (Settings, Apps; Control Panel, Programs).
Function RegisterUninstaller
  Push $0
  Push $1
  Push $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "VELM"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "VELM authors"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velm.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function StartVelm
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\velm.exe"'
FunctionEnd

; The box starts as the install found it, unless /STARTUP= says otherwise.
; An install into another folder than the one VELM is installed in is
; refused: the two would share one Apps entry and one set of shortcuts, and
; removing either would leave the other without them.
Function .onInit
  Push $0
  Push $1
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
  ${AndIf} ${FileExists} "$0\velm.exe"
    MessageBox MB_ICONSTOP|MB_OK "VELM is installed in $0 already. To install it into another folder, uninstall it there first; to upgrade it, install it into that folder." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/STARTUP=" $1
  ${If} ${Errors}
    ${If} ${FileExists} "$SMSTARTUP\${SHORTCUT}"
      !insertmacro SelectSection ${SecStartup}
    ${EndIf}
  ${ElseIf} $1 == "1"
    !insertmacro SelectSection ${SecStartup}
  ${Else}
    !insertmacro UnselectSection ${SecStartup}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; --- uninstaller ---------------------------------------------------------

Section "un.VELM"
  SectionIn RO
  Call un.CloseVelm
  Delete "$SMSTARTUP\${SHORTCUT}"
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$INSTDIR\velm.exe"
  Delete "$INSTDIR\velm-import.exe"
  Delete "$INSTDIR\velm-names.bin"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\x11-en_US.Compose"
  Delete "$INSTDIR\x11-en_US.velmrc"
  Delete "$INSTDIR\x11-en_US.LICENSE.txt"
  Delete "$INSTDIR\velm-additions.velmrc"
  Delete "$INSTDIR\velm-additions.LICENSE.txt"
  Delete "$INSTDIR\velm-import.LICENSE.txt"
  Delete "$INSTDIR\velmrc.new"
SectionEnd

Section /o "un.also remove my configuration"
  Delete "$INSTDIR\velmrc"
SectionEnd

; Only named files go, and the folder only when nothing else is left in it:
; a folder given with /D= may hold more than VELM. A velmrc that is still
; the default the uninstaller carries goes too.
Section "-un.Finish"
  Push $0
  ${If} ${FileExists} "$INSTDIR\velmrc"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\velmrc" "${STAGE}\velmrc"
    Push "$INSTDIR\velmrc"
    Push "$PLUGINSDIR\velmrc"
    Call un.SameFile
    Pop $0
    ${If} $0 = 1
      Delete "$INSTDIR\velmrc"
    ${Else}
      DetailPrint "Kept your changed velmrc"
    ${EndIf}
  ${EndIf}
  Delete "$INSTDIR\velmrc.default"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Pop $0
SectionEnd
