@echo off
rem Drop a patch data file onto this file. It works in that file's folder, so the patch's sources
rem are found as they are written; asks for the target (a file, or a running emulator, whose RAM
rem Oskavendrile finds for the offset); runs Tavrolinde; and waits at the end, so that the window
rem stays open.
setlocal
set "programs=%~dp0"
if "%~1"=="" (
  echo Drop a patch data file onto %~nx0.
  goto end
)
cd /d "%~dp1"
echo Patch data file: "%~nx1" in "%~dp1"
echo Target: a file in that folder as .\name (.\game.bin), or the executable name of the running
echo emulator (ePSXe.exe); a file may also be dragged into this window. ENTER alone ends.
set "target="
set /p "target=Target: "
rem A file dragged into the window comes in quotes.
if defined target set "target=%target:"=%"
if not defined target goto end
set "offset=0"
rem A name with a backslash is a file, as Tavrolinde takes it; anything else is a process.
if "%target:\=%"=="%target%" call :locate
if not defined offset goto end
"%programs%Tavrolinde.exe" "%~nx1" %offset% "%target%"
:end
pause
exit /b

rem The address of the emulator's RAM (the last line of the locator's output), or none.
:locate
set "offset="
for /f "delims=" %%a in ('call "%programs%Oskavendrile.exe" "%target%" /2') do set "offset=%%a"
if "%offset%"=="0x00000000" set "offset="
if defined offset (
  echo The emulator's RAM starts at %offset%.
) else (
  echo The emulator's RAM was not found: is the game or KESTUL running in %target%?
)
exit /b
