// The CMake example's application: it prints the file it finds in its data
// folder beside itself, the name its own DLL gives, and its arguments. It
// is C++ with the standard library, as most programs are, so that it needs
// the compiler's runtime: the toolchain file links that in.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern "C" __declspec(dllimport) const char* render_name();

int wmain(int argc, wchar_t** argv) {
  std::vector<wchar_t> path(MAX_PATH);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  std::wstring notes(path.data(), length);
  const size_t slash = notes.rfind(L'\\');
  if (length == 0 || length >= MAX_PATH || slash == std::wstring::npos) {
    return 1;
  }
  notes.replace(slash + 1, std::wstring::npos, L"notes\\readme.txt");
  std::ifstream file(notes.c_str());
  if (!file) {
    std::fprintf(stderr, "viewer: cannot open %ls\n", notes.c_str());
    return 1;
  }
  for (std::string line; std::getline(file, line);) {
    std::printf("%s\n", line.c_str());
  }
  std::printf("%s\n", render_name());
  for (int index = 1; index < argc; ++index) {
    std::printf("argument: %ls\n", argv[index]);
  }
  return argc - 1;
}
