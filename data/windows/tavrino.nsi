; Tavrino's Windows installer (NSIS 3, 64-bit). scripts/windows.sh builds it:
;
;   makensis -DVERSION=1.0.0 -DICON=<tavrino.ico> -DFILES=<install list>
;            -DUNFILES=<uninstall list> -DOUTFILE=<setup.exe> tavrino.nsi
;
; An administrator installs into Program Files for every user, anyone else into their own
; programs folder without administrator rights. /S installs and uninstalls silently; with /S,
; /AllUsers or /CurrentUser choose (an administrator's default: every user).
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!define PRODUCT "Tavrino"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrino"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_TEXT "Para apontá-lo para a loja, clique com o botão direito no ícone e escolha Configurações…: a conexão (host, port, user, password, database) fica no grupo [tavrino] de %APPDATA%\Tavrino\my.ini, o arquivo de cada usuário, que vale por último; antes dele, nos arquivos my.ini (ou my.cnf) da pasta do Windows, de C:\, da pasta do programa e de %MARIADB_HOME% (ou %MYSQL_HOME%)."

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include WordFunc.nsh
!include WinMessages.nsh

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Copyright (c) 2026 The Tavrino authors. MIT License."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_TITLE "${PRODUCT} instalado"
!define MUI_FINISHPAGE_TEXT "O ${PRODUCT} abre a cada entrada no Windows, só com o ícone na área de notificação; um clique no ícone mostra a janela.$\r$\n$\r$\n${SETTINGS_TEXT}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tavrino.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${PRODUCT} agora"

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; The registry root of the chosen mode: HKLM for every user, HKCU for one.
!macro WriteModeKeys
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Tavrino authors"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrino.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
!macroend

; The PATH of the mode (the system's or the user's), where cmd and PowerShell find "tavrino".
; A PATH longer than NSIS's strings is left alone rather than cut.
!define SYSTEM_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENVIRONMENT "Environment"
!macro EditPath UN OPERATION
  ${If} $MultiUser.InstallMode == "AllUsers"
    ReadRegStr $0 HKLM "${SYSTEM_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${USER_ENVIRONMENT}" "Path"
  ${EndIf}
  StrLen $1 $0
  IntOp $1 $1 + 1
  ${If} $1 < ${NSIS_MAX_STRLEN}
    ${If} $0 == ""
      StrCpy $2 ""
      ${If} "${OPERATION}" == "+"
        StrCpy $2 "$INSTDIR"
      ${EndIf}
    ${Else}
      ${${UN}WordAdd} "$0" ";" "${OPERATION}$INSTDIR" $2
    ${EndIf}
    ${If} $2 != $0
      ${If} $MultiUser.InstallMode == "AllUsers"
        WriteRegExpandStr HKLM "${SYSTEM_ENVIRONMENT}" "Path" "$2"
      ${ElseIf} $2 == ""
        DeleteRegValue HKCU "${USER_ENVIRONMENT}" "Path"
      ${Else}
        WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" "$2"
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
    ${EndIf}
  ${Else}
    DetailPrint "PATH longo demais: $INSTDIR não foi mudado nele"
  ${EndIf}
!macroend

; A running Tavrino holds its files; it is ended (a run loses nothing by that, as when the
; session ends).
!macro EndRunning
  nsExec::Exec 'taskkill /F /IM tavrino.exe'
  Pop $0
  nsExec::Exec 'taskkill /F /IM tavrino.com'
  Pop $0
!macroend

Section "Tavrino"
  !insertmacro EndRunning
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tavrino.exe" "" "$INSTDIR\tavrino.exe" 0
  WriteRegStr SHCTX "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\tavrino.exe"'
  !insertmacro WriteModeKeys
  !insertmacro EditPath "" "+"
SectionEnd

Section "Uninstall"
  !insertmacro EndRunning
  DeleteRegValue SHCTX "${RUN_KEY}" "${PRODUCT}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !insertmacro EditPath "un." "-"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
