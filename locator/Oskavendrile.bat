@echo off
rem Drop the emulator's executable onto this file: its name, without the folder, is what
rem Oskavendrile looks for in the process list.
"%~dp0Oskavendrile.exe" "%~nx1"
pause
