@echo off
rem Runs every Windows-side test of this kit on this machine, each in a
rem process of its own: a line per test, then "N passed, N failed".
rem Run it from an elevated prompt for the checks that need one.
rem   run-tests.cmd [--filter PATTERN] [--list] [--timeout SECONDS]
"%~dp0bin\kit_runner.exe" %*
exit /b %ERRORLEVEL%
