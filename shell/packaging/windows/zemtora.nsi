; The per-user installer of Zemtora's Windows edition. It needs no administrator rights and
; writes only to the user's own folders and registry hive:
;   %LOCALAPPDATA%\Programs\Zemtora\zemtora.exe and uninstall.exe, with WebView2Loader.dll (the
;   WebView2 SDK's loader, which the program loads from its own folder) and THIRD-PARTY-NOTICES.txt
;   a Start-menu shortcut, Zemtora.lnk, with the program's icon
;   HKCU\...\Uninstall\com.zemtora.desktop, the entry in the user's installed-programs list
; The uninstaller removes all of that. The web view profile, %LOCALAPPDATA%\com.zemtora.desktop,
; is the user's data: it stays unless the user ticks its box on the uninstaller's components page
; or passes /REMOVEDATA to a silent uninstall.
;
; scripts/package-windows builds it:
;   makensis -DVERSION=<x.y.z> -DEXE=<zemtora.exe> -DLOADER=<WebView2Loader.dll>
;            -DNOTICES=<THIRD-PARTY-NOTICES.txt> -DICON=<icon.ico> -DOUTFILE=<setup.exe> zemtora.nsi

!ifndef VERSION
  !error "VERSION is not defined (scripts/package-windows defines VERSION, EXE, ICON and OUTFILE)"
!endif
!ifndef EXE
  !error "EXE is not defined (scripts/package-windows defines VERSION, EXE, ICON and OUTFILE)"
!endif
!ifndef LOADER
  !error "LOADER is not defined (scripts/package-windows defines it: WebView2Loader.dll)"
!endif
!ifndef NOTICES
  !error "NOTICES is not defined (scripts/package-windows defines it: THIRD-PARTY-NOTICES.txt)"
!endif
!ifndef ICON
  !error "ICON is not defined (scripts/package-windows defines VERSION, EXE, ICON and OUTFILE)"
!endif
!ifndef OUTFILE
  !error "OUTFILE is not defined (scripts/package-windows defines VERSION, EXE, ICON and OUTFILE)"
!endif

!define PRODUCT "Zemtora"
!define IDENTIFIER "com.zemtora.desktop"
!define PUBLISHER "zemtora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define PROFILE_DIR "$LOCALAPPDATA\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
SpaceTexts none

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_FINISHPAGE_RUN "$INSTDIR\zemtora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT} itself is always removed. Your data (sign-in, cookies, storage and cache of the web application) stays on this computer unless you tick it below."
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

Section "${PRODUCT}"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=zemtora.exe" "${EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  File "/oname=THIRD-PARTY-NOTICES.txt" "${NOTICES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\zemtora.exe" "" "$INSTDIR\zemtora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zemtora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "-un.${PRODUCT}"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\zemtora.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Your ${PRODUCT} data" section_user_data
  RMDir /r "${PROFILE_DIR}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${section_user_data}
  ${EndIf}
FunctionEnd
