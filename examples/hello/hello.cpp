// The example application: a console program that greets whoever its
// arguments name, with a greeting it reads from a data file beside it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  wchar_t* slash = std::wcsrchr(path, L'\\');
  if (length == 0 || length >= MAX_PATH || slash == nullptr) {
    std::fputs("hello: cannot find my own folder\n", stderr);
    return 1;
  }
  std::wcscpy(slash + 1, L"data\\greeting.txt");
  FILE* file = _wfopen(path, L"r");
  if (file == nullptr) {
    std::fprintf(stderr, "hello: cannot open %ls\n", path);
    return 1;
  }
  char greeting[128] = {};
  std::fgets(greeting, sizeof greeting, file);
  std::fclose(file);
  greeting[std::strcspn(greeting, "\r\n")] = 0;

  if (argc < 2) {
    std::printf("%s, whoever you are!\n", greeting);
  }
  for (int index = 1; index < argc; ++index) {
    std::printf("%s, %ls!\n", greeting, argv[index]);
  }
  std::printf("(I ran from %ls)\n", path);
  return 0;
}
