; The Windows installer: both programs and the read-me under Program Files, a Start-menu
; entry for the window, and an uninstaller that Windows lists under its programs.
; makensis -DVERSION=... -DSTAGE=<folder with the files> -DOUTFILE=<installer> halvic.nsi
Unicode true
; A 64-bit installer, for the 64-bit programs (and for a Wine without its 32-bit half).
Target amd64-unicode
!include "MUI2.nsh"

Name "Halvic"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Halvic"
InstallDirRegKey HKLM "Software\Vemlor\Halvic32 Setup" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1029 "ProductName" "Halvic"
VIAddVersionKey /LANG=1029 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1029 "ProductVersion" "2000.07.19"
VIAddVersionKey /LANG=1029 "CompanyName" "Vemlor"
VIAddVersionKey /LANG=1029 "FileDescription" "Instalace programu Halvic"
VIAddVersionKey /LANG=1029 "LegalCopyright" "Vemlor"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Czech"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Halvic"

Section "Halvic"
  SetOutPath "$INSTDIR"
  File "${STAGE}\halvic.exe"
  File "${STAGE}\halvic-cli.exe"
  File "${STAGE}\CTIMNE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Halvic.lnk" "$INSTDIR\halvic.exe"
  WriteRegStr HKLM "Software\Vemlor\Halvic32 Setup" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Halvic"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "2000.07.19"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vemlor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvic.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The user's own settings (HKEY_CURRENT_USER\Software\Vemlor\Halvic32) stay: they are the
; user's, and another installation takes them up again.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Halvic.lnk"
  Delete "$INSTDIR\halvic.exe"
  Delete "$INSTDIR\halvic-cli.exe"
  Delete "$INSTDIR\CTIMNE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Vemlor\Halvic32 Setup"
  ; The maker's key only when nothing else of theirs is left in it.
  DeleteRegKey /ifempty HKLM "Software\Vemlor"
SectionEnd
