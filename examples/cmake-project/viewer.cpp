// The CMake example's application: it prints the file it finds in its data
// folder beside itself, the name its own DLL gives, and its arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>

extern "C" __declspec(dllimport) const char* render_name();

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  wchar_t* slash = std::wcsrchr(path, L'\\');
  if (length == 0 || length >= MAX_PATH || slash == nullptr) {
    return 1;
  }
  std::wcscpy(slash + 1, L"notes\\readme.txt");
  FILE* file = _wfopen(path, L"r");
  if (file == nullptr) {
    std::fprintf(stderr, "viewer: cannot open %ls\n", path);
    return 1;
  }
  char line[256] = {};
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::fputs(line, stdout);
  }
  std::fclose(file);
  std::printf("%s\n", render_name());
  for (int index = 1; index < argc; ++index) {
    std::printf("argument: %ls\n", argv[index]);
  }
  return argc - 1;
}
