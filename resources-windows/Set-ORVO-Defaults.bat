@echo off
rem Registers ORVO for this Windows user in "Open with" and in Settings >
rem Default apps: the same entries that "Make ORVO my default player..." in
rem ORVO's settings writes. Keep this file next to ORVO.exe; it needs no
rem administrator rights. Windows leaves choosing the default player to you:
rem afterwards, pick ORVO on the Default apps page.
rem Remove-ORVO-Defaults.bat takes the entries away again.
setlocal DisableDelayedExpansion
set "EXE=%~dp0ORVO.exe"
set "REGFILE=%TEMP%\ORVO-Defaults-%RANDOM%.reg"
rem From here on the path is only ever put in whole: whatever characters it
rem holds stay as they are.
setlocal EnableDelayedExpansion
if not exist "!EXE!" goto noexe

rem The values that name the program file.
reg add "HKCU\Software\Classes\ORVO.Media\DefaultIcon" /ve /d "\"!EXE!\",0" /f >nul
if errorlevel 1 goto failed
reg add "HKCU\Software\Classes\ORVO.Media\shell\open\command" /ve /d "\"!EXE!\" \"%%1\"" /f >nul
if errorlevel 1 goto failed
reg add "HKCU\Software\Classes\Applications\ORVO.exe\shell\open\command" /ve /d "\"!EXE!\" \"%%1\"" /f >nul
if errorlevel 1 goto failed

rem All the others, in one file for "reg import".
> "!REGFILE!" echo REGEDIT4
>> "!REGFILE!" echo.
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\Classes\ORVO.Media]
>> "!REGFILE!" echo @="ORVO Media File"
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\Classes\ORVO.Media\shell\open]
>> "!REGFILE!" echo "MultiSelectModel"="Player"
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\Classes\Applications\ORVO.exe]
>> "!REGFILE!" echo "FriendlyAppName"="ORVO Media Player"
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\Classes\Applications\ORVO.exe\shell\open]
>> "!REGFILE!" echo "MultiSelectModel"="Player"
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\ORVO\Capabilities]
>> "!REGFILE!" echo "ApplicationName"="ORVO"
>> "!REGFILE!" echo "ApplicationDescription"="Orvo Media Player"
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\RegisteredApplications]
>> "!REGFILE!" echo "ORVO"="Software\\ORVO\\Capabilities"
set "EXTENSIONS=.aac .ac3 .aif .aifc .aiff .alac .amr .ape .au .awb .caf .dff .dsf .dts .eac3 .flac"
set "EXTENSIONS=!EXTENSIONS! .m4a .m4b .m4r .mka .mp1 .mp2 .mp3 .mpa .mpc .oga .ogg .opus .ra .snd .spx .tta .wav .weba .wma"
set "EXTENSIONS=!EXTENSIONS! .wv .3g2 .3gp .amv .asf .avi .divx .dv .dvr-ms .f4v .flv .ivf .m2t .m2ts .m4v .mkv .mov .mp4 .mpe"
set "EXTENSIONS=!EXTENSIONS! .mpeg .mpg .mts .mxf .nsv .ogm .ogv .qt .rm .rmvb .tp .trp .ts .vob .webm .wmv .wtv .xvid .m3u"
set "EXTENSIONS=!EXTENSIONS! .m3u8 .pls"
for %%E in (%EXTENSIONS%) do call :extension %%E
reg import "!REGFILE!" >nul 2>&1
if errorlevel 1 goto failed
del "!REGFILE!" >nul 2>&1
echo ORVO is now in "Open with" and in Settings ^> Default apps.
exit /b 0

:extension
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\Classes\%1\OpenWithProgids]
>> "!REGFILE!" echo "ORVO.Media"=hex(0):
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\Classes\Applications\ORVO.exe\SupportedTypes]
>> "!REGFILE!" echo "%1"=""
>> "!REGFILE!" echo [HKEY_CURRENT_USER\Software\ORVO\Capabilities\FileAssociations]
>> "!REGFILE!" echo "%1"="ORVO.Media"
exit /b 0

:noexe
echo ORVO.exe was not found next to this file, so nothing was changed.
exit /b 1

:failed
if exist "!REGFILE!" del "!REGFILE!" >nul 2>&1
echo Windows did not accept the entries. Nothing more was changed.
exit /b 1
