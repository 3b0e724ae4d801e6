; A small installer shaped like the product's: welcome, install and ready
; pages, each covered by the presentation plug-in. Built by the Wine test:
;   makensis -DPLUGIN_DLL=... -DPICTURES=... -DHANDSHAKE=... -DOUTFILE=... this.nsi
; HANDSHAKE is the Windows path of a folder the test watches: the installer
; logs each attach and shortcut click there, and the install section waits
; in it for the test's screenshot of the install stage.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Orlix Desktop"
Caption "Orlix Desktop Setup"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Orlix Desktop Test"
XPStyle on
ManifestDPIAware true
AutoCloseWindow true
ShowInstDetails hide

!include LogicLib.nsh
!include nsDialogs.nsh

Var Frame
Var Shortcut
Var ShortcutBox

Page custom WelcomeCreate WelcomeLeave
Page instfiles "" InstallShow InstallLeave
Page custom ReadyCreate ReadyLeave

!define PLUGIN "$PLUGINSDIR\orlix-install-ui.dll"

!macro Log text
  Push $9
  FileOpen $9 "${HANDSHAKE}\installer.log" a
  FileSeek $9 0 END
  FileWrite $9 "${text}$\r$\n"
  FileClose $9
  Pop $9
!macroend

!macro Detach
  ${If} $Frame != 0
    System::Call '${PLUGIN}::OrlixDetach(p $Frame)'
    StrCpy $Frame 0
  ${EndIf}
!macroend

Function .onInit
  StrCpy $Frame 0
  StrCpy $Shortcut 1
  InitPluginsDir
  File "/oname=$PLUGINSDIR\orlix-install-ui.dll" "${PLUGIN_DLL}"
  File "/oname=$PLUGINSDIR\feature-1.bmp" "${PICTURES}/feature-1.bmp"
  File "/oname=$PLUGINSDIR\feature-2.bmp" "${PICTURES}/feature-2.bmp"
  File "/oname=$PLUGINSDIR\feature-3.bmp" "${PICTURES}/feature-3.bmp"
  File "/oname=$PLUGINSDIR\feature-4.bmp" "${PICTURES}/feature-4.bmp"
  File "/oname=$PLUGINSDIR\feature-5.bmp" "${PICTURES}/feature-5.bmp"
  ; The window class and the subclass live in the plug-in: keep it loaded
  ; from the first attach until the installer ends.
  System::Call 'kernel32::LoadLibraryW(w "${PLUGIN}") p .r0'
FunctionEnd

Function WelcomeCreate
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Welcome to the Orlix Desktop setup."
  Pop $1
  ; The presentation draws the installer's buttons with their text as it is,
  ; mnemonic marks included, so the captions here carry none.
  GetDlgItem $1 $HWNDPARENT 1
  SendMessage $1 ${WM_SETTEXT} 0 "STR:Install"
  System::Call '${PLUGIN}::OrlixAttachStage(p $HWNDPARENT, p r0, w "$PLUGINSDIR", i 1, p 0) p .r2'
  StrCpy $Frame $2
  !insertmacro Log "welcome attach $Frame"
  nsDialogs::Show
FunctionEnd

Function WelcomeLeave
  !insertmacro Detach
FunctionEnd

Function InstallShow
  FindWindow $0 "#32770" "" $HWNDPARENT
  System::Call '${PLUGIN}::OrlixAttach(p $HWNDPARENT, p r0, w "$PLUGINSDIR") p .r2'
  StrCpy $Frame $2
  !insertmacro Log "install attach $Frame"
FunctionEnd

Function InstallLeave
  !insertmacro Detach
FunctionEnd

!macro Step n
  DetailPrint "Installing component ${n} of 20"
  Sleep 60
!macroend

Section "Orlix Desktop"
  SetOutPath "$INSTDIR"
  !insertmacro Step 1
  !insertmacro Step 2
  !insertmacro Step 3
  !insertmacro Step 4
  !insertmacro Step 5
  !insertmacro Step 6
  !insertmacro Step 7
  !insertmacro Step 8
  !insertmacro Step 9
  !insertmacro Step 10
  DetailPrint "Extract: orlix-desktop.exe"
  ; Hold here, mid-way, until the test has its screenshot (at most a minute).
  StrCpy $1 0
  hold:
    IfFileExists "${HANDSHAKE}\stage2.done" held
    Sleep 100
    IntOp $1 $1 + 1
    IntCmp $1 600 held hold held
  held:
  !insertmacro Step 11
  !insertmacro Step 12
  !insertmacro Step 13
  !insertmacro Step 14
  !insertmacro Step 15
  !insertmacro Step 16
  !insertmacro Step 17
  !insertmacro Step 18
  !insertmacro Step 19
  !insertmacro Step 20
SectionEnd

Function ReadyCreate
  ; Auto-close may skip the install page's leave callback.
  !insertmacro Detach
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Orlix Desktop is installed."
  Pop $1
  ${NSD_CreateCheckbox} 0 40u 100% 12u "Create a desktop shortcut"
  Pop $ShortcutBox
  ${NSD_Check} $ShortcutBox
  ${NSD_OnClick} $ShortcutBox OnShortcutClick
  GetDlgItem $1 $HWNDPARENT 1
  SendMessage $1 ${WM_SETTEXT} 0 "STR:Finish"
  System::Call '${PLUGIN}::OrlixAttachStage(p $HWNDPARENT, p r0, w "$PLUGINSDIR", i 3, p $ShortcutBox) p .r2'
  StrCpy $Frame $2
  !insertmacro Log "ready attach $Frame"
  nsDialogs::Show
FunctionEnd

Function OnShortcutClick
  Pop $0
  ${NSD_GetState} $ShortcutBox $Shortcut
  !insertmacro Log "shortcut $Shortcut"
FunctionEnd

Function ReadyLeave
  !insertmacro Detach
  ${NSD_GetState} $ShortcutBox $Shortcut
  !insertmacro Log "finish shortcut $Shortcut"
FunctionEnd
