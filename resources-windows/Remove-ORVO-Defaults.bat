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
set "EXTENSIONS=.aac .ac3 .aif .aifc .aiff .alac .amr .ape .au .awb .caf .dff .dsf .dts .eac3 .flac"
set "EXTENSIONS=!EXTENSIONS! .m4a .m4b .m4r .mka .mp1 .mp2 .mp3 .mpa .mpc .oga .ogg .opus .ra .snd .spx .tta .wav .weba .wma"
set "EXTENSIONS=!EXTENSIONS! .wv .3g2 .3gp .amv .asf .avi .divx .dv .dvr-ms .f4v .flv .ivf .m2t .m2ts .m4v .mkv .mov .mp4 .mpe"
set "EXTENSIONS=!EXTENSIONS! .mpeg .mpg .mts .mxf .nsv .ogm .ogv .qt .rm .rmvb .tp .trp .ts .vob .webm .wmv .wtv .xvid .m3u"
set "EXTENSIONS=!EXTENSIONS! .m3u8 .pls"
set "MENU=.aac .ac3 .aif .aifc .aiff .alac .amr .ape .au .awb .caf .dff .dsf .dts .eac3 .flac .m4a"
set "MENU=!MENU! .m4b .m4r .mka .mp1 .mp2 .mp3 .mpa .mpc .oga .ogg .opus .ra .snd .spx .tta .wav .weba .wma .wv"
set "MENU=!MENU! .3g2 .3gp .amv .asf .avi .divx .dv .dvr-ms .f4v .flv .ivf .m2t .m2ts .m4v .mkv .mov .mp4 .mpe"
set "MENU=!MENU! .mpeg .mpg .mts .mxf .nsv .ogm .ogv .qt .rm .rmvb .tp .trp .ts .vob .webm .wmv .wtv .xvid"

rem Values in keys that other programs share: only ORVO's own.
for %%E in (%EXTENSIONS%) do (
  reg delete "HKCU\Software\Classes\%%E\OpenWithProgids" /v ORVO.Media /f >nul 2>&1
)
reg delete "HKCU\Software\RegisteredApplications" /v ORVO /f >nul 2>&1
reg delete "HKCU\Software\Microsoft\Windows\CurrentVersion\Run" /v OrvoMediaPlayer /f >nul 2>&1

rem Keys of ORVO's own, with everything below them, in one file for "reg import".
> "!REGFILE!" echo REGEDIT4
>> "!REGFILE!" echo.
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\ORVO.Media]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\Applications\ORVO.exe]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\ORVO]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\Directory\shell\ORVO.PlayFolder]
for %%E in (%MENU%) do call :verbs %%E
reg import "!REGFILE!" >nul 2>&1
del "!REGFILE!" >nul 2>&1

if defined APPDATA if exist "!SHORTCUT!" del "!SHORTCUT!" >nul 2>&1
echo ORVO's entries were removed for this user.
exit /b 0

:verbs
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\%1\shell\ORVO.Play]
>> "!REGFILE!" echo [-HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\%1\shell\ORVO.Add]
exit /b 0
