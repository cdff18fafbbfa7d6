@echo off
rem Measures the unpacking and the cached start on this machine: the
rem medians of the rounds, and the ratios the goals are set on. Takes a few
rem minutes and about 3 GB on the system drive, removed at its end.
rem   run-benchmarks.cmd [--runs N] [--percent P]
"%~dp0bin\native_benchmark.exe" %*
exit /b %ERRORLEVEL%
