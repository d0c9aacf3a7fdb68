@echo off
rem Removes what ORVO wrote for this Windows user: the "Open with" and
rem Default apps entries (as "Remove ORVO from Default apps" in ORVO's
rem settings does), the right-click entries, the start-at-sign-in shortcut and
rem the Run value of older versions. Other programs' entries stay. It needs
rem no administrator rights.
setlocal DisableDelayedExpansion
set "REGFILE=%TEMP%\ORVO-Remove-%RANDOM%.reg"
set "SHORTCUT=%APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup\ORVO.lnk"
setlocal EnableDelayedExpansion
set "MENU=.aac .ac3 .aif .aifc .aiff .alac .amr .ape .au .awb .caf .dff .dsf .dts .eac3 .flac .m4a"
set "MENU=!MENU! .m4b .m4r .mka .mp1 .mp2 .mp3 .mpa .mpc .oga .ogg .opus .ra .snd .spx .tta .wav .weba .wma .wv"
set "MENU=!MENU! .3g2 .3gp .amv .asf .avi .divx .dv .dvr-ms .f4v .flv .ivf .m2t .m2ts .m4v .mkv .mov .mp4 .mpe"
set "MENU=!MENU! .mpeg .mpg .mts .mxf .nsv .ogm .ogv .qt .rm .rmvb .tp .trp .ts .vob .webm .wmv .wtv .xvid"

rem Values in keys that other programs share: only ORVO's own.
reg delete "HKCU\Software\RegisteredApplications" /v ORVO /f >nul 2>&1
reg delete "HKCU\Software\Microsoft\Windows\CurrentVersion\Run" /v OrvoMediaPlayer /f >nul 2>&1

rem Everything else in one file for "reg import": first the "Open with" values
rem of the keys that hold one (an import would make the keys that do not),
rem then the keys of ORVO's own, with everything below them.
> "!REGFILE!" echo REGEDIT4
>> "!REGFILE!" echo.
for /f "delims=" %%K in ('reg query "HKCU\Software\Classes" /v ORVO.Media /s 2^>nul') do call :openwith "%%K"
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\ORVO.Media]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\Applications\ORVO.exe]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\ORVO]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\Directory\shell\ORVO.PlayFolder]
for %%E in (%MENU%) do call :verbs %%E
reg import "!REGFILE!" >nul 2>&1
if errorlevel 1 goto failed
del "!REGFILE!" >nul 2>&1

if defined APPDATA if exist "!SHORTCUT!" del "!SHORTCUT!" >nul 2>&1
echo ORVO's entries were removed for this user.
exit /b 0

:openwith
set "KEY=%~1"
if /i not "%KEY:~-16%"=="\OpenWithProgids" exit /b 0
if /i not "%KEY:~0,18%"=="HKEY_CURRENT_USER\" exit /b 0
>> "!REGFILE!" echo [!KEY!]
>> "!REGFILE!" echo "ORVO.Media"=-
exit /b 0

:verbs
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\%1\shell\ORVO.Play]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\%1\shell\ORVO.Add]
exit /b 0

:failed
if exist "!REGFILE!" del "!REGFILE!" >nul 2>&1
echo Windows did not accept the removal, so some of ORVO's entries are still there. Nothing more was changed.
exit /b 1
