// show_version FILE: prints what Windows itself reads from FILE's version
// resource, one "key=value" line each: the fixed versions, the file flags,
// operating system and type, the translation, and the strings of the
// table it names. Exit status 1 when Windows finds no version resource.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print_version(const char* key, DWORD high, DWORD low) {
  std::printf("%s=%u.%u.%u.%u\n", key, unsigned{HIWORD(high)}, unsigned{LOWORD(high)}, unsigned{HIWORD(low)},
              unsigned{LOWORD(low)});
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: show_version FILE\n", stderr);
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(argv[1], 0, size, block.data())) {
    std::printf("error=%lu\n", GetLastError());
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed) {
    print_version("FileVersion(fixed)", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    print_version("ProductVersion(fixed)", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    std::printf("FileFlags=%lu\nFileOS=0x%08lX\nFileType=%lu\n", fixed->dwFileFlags & fixed->dwFileFlagsMask,
                fixed->dwFileOS, fixed->dwFileType);
  }
  WORD* translation = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < 4) {
    std::puts("Translation=none");
    return 0;
  }
  std::printf("Translation=%04X%04X\n", translation[0], translation[1]);
  wchar_t table[64];
  std::swprintf(table, 64, L"\\StringFileInfo\\%04X%04X\\", translation[0], translation[1]);
  for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"OriginalFilename",
                             L"ProductName", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    const std::wstring path = std::wstring(table) + key;
    if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
      std::printf("%ls=%ls\n", key, length > 0 ? value : L"");
    } else {
      std::printf("%ls=(missing)\n", key);
    }
  }
  return 0;
}
