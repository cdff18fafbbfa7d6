// What a second user tries against a directory it should not change:
//   try_write DIRECTORY
// makes a file and a directory in DIRECTORY and removes what it made. Ends
// with 0 when both were refused, with 1 added when the file was made and 2
// when the directory was, and with 100 when called wrongly.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    return 100;
  }
  const std::wstring directory = argv[1];
  int made = 0;
  const std::wstring file = directory + L"\\planted.txt";
  const HANDLE planted = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (planted != INVALID_HANDLE_VALUE) {
    made |= 1;
    CloseHandle(planted);
    DeleteFileW(file.c_str());
  }
  const std::wstring folder = directory + L"\\planted";
  if (CreateDirectoryW(folder.c_str(), nullptr)) {
    made |= 2;
    RemoveDirectoryW(folder.c_str());
  }
  return made;
}
