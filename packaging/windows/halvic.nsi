; The Windows installer: both programs and the read-me, a Start-menu entry for the window, the
; window under "Open with" for .txt files and in "Send to", and an uninstaller that Windows lists
; under its programs. For all users (Program Files, HKLM, the common Start menu) or for the one
; user alone, without administrator rights (%LOCALAPPDATA%\Programs, HKCU, the user's Start menu).
; Silent: /S with /ALLUSERS or /CURRENTUSER (any letter case), and /D=folder last.
; makensis -DVERSION=... -DSTAGE=<folder with the files> -DOUTFILE=<installer> halvic.nsi
Unicode true
; A 64-bit installer, for the 64-bit programs (and for a Wine without its 32-bit half).
Target amd64-unicode

Name "Halvic"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1029 "ProductName" "Halvic"
VIAddVersionKey /LANG=1029 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "ProductVersion" "2000.07.19"
VIAddVersionKey /LANG=1029 "CompanyName" "Vemlor"
VIAddVersionKey /LANG=1029 "FileDescription" "Instalace programu Halvic"
VIAddVersionKey /LANG=1029 "LegalCopyright" "Vemlor"

; "Highest": an administrator is asked once and may choose; anyone else installs for themselves
; with no question and no rights.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "Halvic"
!define MULTIUSER_INSTALLMODE_FUNCTION InstallModeChosen
!define MULTIUSER_INSTALLMODEPAGE_SHOWUSERNAME
!define MULTIUSER_INSTALLMODEPAGE_CAPTION ""
!define MULTIUSER_INSTALLMODEPAGE_TEXT_TOP "Program Halvic lze nainstalovat pro všechny uživatele tohoto počítače (do složky Program Files), nebo jen pro vás, bez práv správce (do složky AppData\Local\Programs vašeho profilu). Nainstalovat:"
!define MULTIUSER_INSTALLMODEPAGE_TEXT_ALLUSERS "pro všechny uživatele"
!define MULTIUSER_INSTALLMODEPAGE_TEXT_CURRENTUSER "jen pro mě"
!define MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE "Pro všechny uživatele tohoto počítače může program Halvic instalovat a odinstalovat jen správce."
!include "MultiUser.nsh"
!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

; Each key below lies under HKLM for all users and under HKCU for one (SHCTX follows
; SetShellVarContext, which MultiUser sets with the mode).
!define SETUP_KEY "Software\Vemlor\Halvic32 Setup"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvic"
; "Open with" for .txt files, as the shell reads it: the program under Applications (its command
; and the types it takes), and a ProgID named in the type's OpenWithProgids.
!define APP_KEY "Software\Classes\Applications\halvic.exe"
!define PROGID "Vemlor.Halvic.txt"
!define PROGID_KEY "Software\Classes\${PROGID}"
!define TXT_OPENWITH_KEY "Software\Classes\.txt\OpenWithProgids"
; "Send to" has no folder for all users: the link goes into the installing user's own, and its
; path is kept in the setup key so that the uninstaller, whoever runs it, removes that one.
!define SENDTO_LINK "Halvic.lnk"

Var CommandLineDir

Function .onInit
  ; /D= gives $INSTDIR before this runs; the mode would set its own default over it.
  StrCpy $CommandLineDir $INSTDIR
  ; MultiUser refuses /ALLUSERS to one who is no administrator with a box, which would hold a
  ; silent install forever: that one ends at once, with the status of a refused access.
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/ALLUSERS" $1
    ${IfNot} ${Errors}
      UserInfo::GetAccountType
      Pop $1
      ${If} $1 != "Admin"
      ${AndIf} $1 != "Power"
        SetErrorLevel 5
        Quit
      ${EndIf}
    ${EndIf}
  ${EndIf}
  !insertmacro MULTIUSER_INIT
FunctionEnd

; Called whenever the mode is set: the folder of an earlier install in that mode, or /D=.
Function InstallModeChosen
  ReadRegStr $0 SHCTX "${SETUP_KEY}" "InstallDir"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  ${If} $CommandLineDir != ""
    StrCpy $INSTDIR $CommandLineDir
  ${EndIf}
FunctionEnd

!macro WriteOpenCommand KEY
  WriteRegStr SHCTX "${KEY}\shell\open\command" "" '"$INSTDIR\halvic.exe" "%1"'
!macroend

Section "Halvic"
  SetOutPath "$INSTDIR"
  File "${STAGE}\halvic.exe"
  File "${STAGE}\halvic-cli.exe"
  File "${STAGE}\CTIMNE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Halvic.lnk" "$INSTDIR\halvic.exe"
  CreateShortcut "$SENDTO\${SENDTO_LINK}" "$INSTDIR\halvic.exe"

  WriteRegStr SHCTX "${SETUP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${SETUP_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${SETUP_KEY}" "SendTo" "$SENDTO\${SENDTO_LINK}"

  WriteRegStr SHCTX "${APP_KEY}" "FriendlyAppName" "Halvic"
  !insertmacro WriteOpenCommand "${APP_KEY}"
  WriteRegStr SHCTX "${APP_KEY}\SupportedTypes" ".txt" ""
  WriteRegStr SHCTX "${PROGID_KEY}" "" "Textový dokument"
  WriteRegStr SHCTX "${PROGID_KEY}" "FriendlyTypeName" "Textový dokument"
  !insertmacro WriteOpenCommand "${PROGID_KEY}"
  WriteRegStr SHCTX "${TXT_OPENWITH_KEY}" "${PROGID}" ""

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Halvic"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "2000.07.19"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Vemlor"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvic.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ; The shell's menus read the associations again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; The uninstaller takes the mode of the install it belongs to, known by its folder; another
; install, of the other mode, stays whole.
Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ReadRegStr $0 HKCU "${SETUP_KEY}" "InstallDir"
  ReadRegStr $1 HKLM "${SETUP_KEY}" "InstallDir"
  ${If} $0 == $INSTDIR
    Call un.MultiUser.InstallMode.CurrentUser
  ${ElseIf} $1 == $INSTDIR
    ${If} $MultiUser.Privileges != "Admin"
    ${AndIf} $MultiUser.Privileges != "Power"
      MessageBox MB_OK|MB_ICONSTOP "${MULTIUSER_INIT_TEXT_ALLUSERSNOTPOSSIBLE}" /SD IDOK
      Quit
    ${EndIf}
    Call un.MultiUser.InstallMode.AllUsers
  ${EndIf}
FunctionEnd

; The user's own settings (HKEY_CURRENT_USER\Software\Vemlor\Halvic32) stay: they are the
; user's, and another installation takes them up again.
Section "Uninstall"
  Delete "$SMPROGRAMS\Halvic.lnk"
  ReadRegStr $0 SHCTX "${SETUP_KEY}" "SendTo"
  ${If} $0 != ""
    Delete $0
  ${EndIf}
  Delete "$INSTDIR\halvic.exe"
  Delete "$INSTDIR\halvic-cli.exe"
  Delete "$INSTDIR\CTIMNE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The user's Programs folder, which the install may have made, goes too when left empty (the
  ; same folder MultiUser chose, with the same fallback).
  ${If} $MultiUser.InstallMode == "CurrentUser"
    GetKnownFolderPath $3 {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB} ; FOLDERID_UserProgramFiles
    ${If} $3 == ""
      StrCpy $3 "$LOCALAPPDATA\Programs"
    ${EndIf}
    ${GetParent} "$INSTDIR" $4
    ${If} $3 == $4
      RMDir $3
    ${EndIf}
  ${EndIf}

  DeleteRegKey SHCTX "${APP_KEY}"
  DeleteRegKey SHCTX "${PROGID_KEY}"
  DeleteRegValue SHCTX "${TXT_OPENWITH_KEY}" "${PROGID}"
  ; Only what became empty with it; other programs' entries and the type's own stay.
  DeleteRegKey /ifempty SHCTX "${TXT_OPENWITH_KEY}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.txt"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; A user's parents of these, made for them, when nothing else is in them; the machine's stay.
  ${If} $MultiUser.InstallMode == "CurrentUser"
    DeleteRegKey /ifempty HKCU "Software\Classes\Applications"
    DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ${EndIf}
  DeleteRegKey SHCTX "${SETUP_KEY}"
  ; The maker's key only when nothing else of theirs is left in it.
  DeleteRegKey /ifempty SHCTX "Software\Vemlor"

  ; The install of the other mode, if it is there and had the same "Send to" link, gets it back.
  ${If} $MultiUser.InstallMode == "AllUsers"
    ReadRegStr $1 HKCU "${SETUP_KEY}" "SendTo"
    ReadRegStr $2 HKCU "${SETUP_KEY}" "InstallDir"
  ${Else}
    ReadRegStr $1 HKLM "${SETUP_KEY}" "SendTo"
    ReadRegStr $2 HKLM "${SETUP_KEY}" "InstallDir"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $1 == $0
  ${AndIf} ${FileExists} "$2\halvic.exe"
    CreateShortcut $0 "$2\halvic.exe"
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
