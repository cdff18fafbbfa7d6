// What an attacker plants where the launcher's program should be: if it is
// ever started, it writes "intruder ran" to the file that the variable
// FELDRO_TEST_INTRUDER_MARK names and ends with 66.
#include <windows.h>

int wmain() {
  wchar_t mark[32768];
  const DWORD length = GetEnvironmentVariableW(L"FELDRO_TEST_INTRUDER_MARK", mark, 32768);
  if (length > 0 && length < 32768) {
    const HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "intruder ran", 12, &written, nullptr);
    CloseHandle(file);
  }
  return 66;
}
